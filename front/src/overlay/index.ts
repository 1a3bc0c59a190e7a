// The overlay window from the page: where it sits, showing and dragging it,
// the keyboard hand-over between it and the game, and the trigger keys.
export * from './geometry';
export * from './window_ops';
export * from './drag';
export * from './holder';
export * from './backend';
export * from './listeners';
export * from './sign';
export * from './triggers';
export * from './pointer';
