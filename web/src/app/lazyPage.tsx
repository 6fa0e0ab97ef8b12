import {
  createElement,
  lazy,
  useEffect,
  useState,
  type ComponentType,
  type ReactNode,
} from 'react';
import { isReloadPending } from '../lib/chunkRecovery';

// While chunk-load recovery reloads the page, the module never arrives.
const reloading = new Promise<never>(() => undefined);

/** A module the router loads on first use, which can be asked for ahead of time. */
export interface PageModule {
  preload(): Promise<unknown>;
  isLoaded(): boolean;
}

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
  return Object.assign(Page, { preload, isLoaded: () => loaded !== null });
}

/**
 * Shows `fallback` until the modules are in, then the children, and never holds again.
 * React reveals a Suspense boundary whose fallback has shown no sooner than 300 ms
 * after the fallback appeared; the first screen waits here with an ordinary state
 * change instead, so it appears the moment its modules arrive. A module that fails
 * is rendered all the same, so its error reaches the Suspense boundary, the error
 * card and the chunk-load recovery as before.
 */
export function LoadedFirst({
  modules,
  fallback,
  children,
}: {
  modules: readonly PageModule[];
  fallback: ReactNode;
  children: ReactNode;
}) {
  const [held, setHeld] = useState(() => !modules.every((module) => module.isLoaded()));
  useEffect(() => {
    if (!held) return;
    let live = true;
    void Promise.allSettled(modules.map((module) => module.preload())).then(() => {
      if (live) setHeld(false);
    });
    return () => {
      live = false;
    };
  }, [held, modules]);
  return <>{held ? fallback : children}</>;
}
