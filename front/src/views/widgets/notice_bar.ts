// What the notice bar shows: the open question and the shown notice, as the
// store holds them.
export interface QuestionView {
  text: string;
  /** The yes button's text. */
  yes: string;
}

export interface NoticeView {
  text: string;
  kind: 'info' | 'error';
  action?: { label: string; run: () => unknown };
}
