import { createElement, lazy, type ComponentType } from 'react';
import { isReloadPending } from '../lib/chunkRecovery';

// While chunk-load recovery reloads the page, the module never arrives.
const reloading = new Promise<never>(() => undefined);

/**
 * Each page is its own module, fetched on first visit. Once a module is in
 * (for example preloaded while the guards were deciding) the page renders
 * directly, so no loading state flashes and no reveal is held back.
 */
export function lazyPage<K extends string, P extends object = object>(
  load: () => Promise<Record<K, ComponentType<P>> | undefined>,
  name: K,
) {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<{ default: ComponentType<P> }> | null = null;
  const preload = () => {
    pending ??= load().then(
      (module) => {
        // A failed import that recovery answered with a reload resolves to nothing;
        // the loading state stays up until the page goes.
        if (module === undefined && isReloadPending()) return reloading;
        loaded = module![name];
        return { default: loaded };
      },
      (error: unknown) => {
        pending = null;
        throw error;
      },
    );
    return pending;
  };
  const Lazy = lazy(preload) as unknown as ComponentType<P>;
  function Page(props: P) {
    return loaded ? createElement(loaded, props) : createElement(Lazy, props);
  }
  return Object.assign(Page, { preload });
}
