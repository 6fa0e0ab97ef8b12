// Reads that the first guarded screen always needs can start before React
// renders; the first component that asks takes the request, later ones fetch anew.
const started = new Map<string, Promise<unknown>>();

export function prefetch<T>(key: string, load: () => Promise<T>): void {
  if (started.has(key)) return;
  const request = load();
  request.catch(() => undefined);
  started.set(key, request);
}

export function takePrefetched<T>(key: string, load: () => Promise<T>): Promise<T> {
  const request = started.get(key) as Promise<T> | undefined;
  started.delete(key);
  return request ?? load();
}
