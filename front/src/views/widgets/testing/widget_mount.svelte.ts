// Under automation the end-to-end tests and the screenshot script mount the
// shared widgets into an element of their own, with props they can change
// afterwards (the props object is reactive, as a parent view's would be).
import { createRawSnippet, flushSync, mount, unmount, type Component, type Snippet } from 'svelte';
import DragGrip from '../DragGrip.svelte';
import Icon from '../Icon.svelte';
import NoticeBar from '../NoticeBar.svelte';
import PriceBadge from '../PriceBadge.svelte';
import SearchBox from '../SearchBox.svelte';
import SectionCard from '../SectionCard.svelte';
import TitlePieces from '../TitlePieces.svelte';
import TrendArrow from '../TrendArrow.svelte';
import CardStack from './CardStack.svelte';
import Gallery from './Gallery.svelte';

const WIDGETS: Record<string, Component<any, any>> = {
  DragGrip,
  Icon,
  NoticeBar,
  PriceBadge,
  SearchBox,
  SectionCard,
  TitlePieces,
  TrendArrow,
  Gallery,
  CardStack,
};

export interface Mounted {
  /** The live props: assigning a field re-renders the widget. */
  props: Record<string, unknown>;
  /** What the widget exports (SearchBox: focus). */
  exports: Record<string, unknown>;
  set(changes: Record<string, unknown>): void;
  unmount(): void;
}

export function mountWidget(name: string, target: Element, initial: Record<string, unknown> = {}): Mounted {
  const widget = WIDGETS[name];
  if (!widget) throw new Error(`no widget named ${name}`);
  const props = $state({ ...initial });
  const exports = mount(widget, { target, props }) as Record<string, unknown>;
  flushSync();
  return {
    props,
    exports,
    set(changes) {
      Object.assign(props, changes);
      flushSync();
    },
    unmount: () => void unmount(exports),
  };
}

/** Content for a widget's snippet input, as static markup. */
export function htmlSnippet(html: string): Snippet {
  return createRawSnippet(() => ({ render: () => html }));
}
