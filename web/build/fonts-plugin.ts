import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Plugin } from 'vite';

const require = createRequire(import.meta.url);

// The first screen preloads these two files by fixed names, so they are copied
// from the font packages rather than hashed into the asset graph.
const fonts: Record<string, string> = {
  'fonts/Outfit-latin.woff2': '@fontsource-variable/outfit/files/outfit-latin-wght-normal.woff2',
  'fonts/Fredoka-latin.woff2': '@fontsource-variable/fredoka/files/fredoka-latin-wght-normal.woff2',
};

export function fontsPlugin(): Plugin {
  const read = (name: string) => readFileSync(require.resolve(fonts[name] as string));
  return {
    name: 'quillet-fonts',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const name = (req.url ?? '').replace(/^\//, '').split('?')[0] ?? '';
        if (!(name in fonts)) return next();
        res.setHeader('Content-Type', 'font/woff2');
        res.end(read(name));
      });
    },
    generateBundle() {
      for (const name of Object.keys(fonts)) {
        this.emitFile({ type: 'asset', fileName: name, source: read(name) });
      }
    },
  };
}
