// The page's format (scripts/format writes it, scripts/lint checks it): the
// widths the code was written in, single quotes, and markup whose whitespace is
// kept exactly as written, since a space inside a button or a cell is shown.
export default {
  plugins: ['prettier-plugin-svelte'],
  printWidth: 120,
  singleQuote: true,
  htmlWhitespaceSensitivity: 'strict',
};
