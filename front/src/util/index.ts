// Small helpers with no knowledge of the program, for every floor of the page.
export * from './errors';
export * from './queue';
