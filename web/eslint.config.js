import fs from 'node:fs';
import js from '@eslint/js';
import globals from 'globals';
import importX, { createNodeResolver } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// Imports point one way: lib <- hooks <- components <- features <- app.
// A feature reaches another feature only through that feature's api/ folder (its
// operations and types). The one exception is features/time, the time-entry
// foundation that the day, week and track views are built on.
const SHARED_FEATURES = ['time'];
const features = fs
  .readdirSync(new URL('./src/features', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

const layerZones = [
  {
    target: './src/lib',
    from: ['./src/app', './src/features', './src/components', './src/hooks'],
    message: 'lib/ is the foundation: it imports no hooks, components, features or app code.',
  },
  {
    target: './src/hooks',
    from: ['./src/app', './src/features', './src/components'],
    message: 'Shared hooks import only lib/ (and other shared hooks).',
  },
  {
    target: './src/components',
    from: ['./src/app', './src/features'],
    message: 'Shared components import only lib/, hooks/ and other shared components.',
  },
  {
    target: './src/features',
    from: './src/app',
    message: 'Features never import app/; the app composes the features.',
  },
];

const featureZones = features.map((feature) => ({
  target: `./src/features/${feature}`,
  from: './src/features',
  except: [
    `./${feature}`,
    ...features
      .filter((other) => other !== feature)
      .map((other) => (SHARED_FEATURES.includes(other) ? `./${other}` : `./${other}/api`)),
  ],
  message: 'A feature imports another feature only through its api/ folder.',
}));

export default tseslint.config(
  { ignores: ['dist', 'node_modules', 'public/sw.js'] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ['**/*.{ts,tsx}'],
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks, 'import-x': importX },
    settings: {
      'import-x/resolver-next': [
        createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.mjs', '.json', '.css'] }),
      ],
    },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
      'import-x/no-restricted-paths': ['error', { zones: [...layerZones, ...featureZones] }],
    },
  },
);
