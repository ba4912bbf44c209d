// Lint rules for the front end: ESLint's and typescript-eslint's recommended rules and the
// React hooks rules (the rules of hooks and the effect dependency check; the compiler-oriented
// rules of the plugin's newer presets are left out: they flag ref and state patterns the views
// rely on deliberately). Types are checked by `tsc` (npm run typecheck), so no rule here needs
// type information and a lint run stays quick.
import path from 'node:path';
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import { eachImport, engineWalls, noCircles } from './scripts/importRules.mjs';

// The walls between the top-level parts of src/: each part stands on a floor and imports only
// parts on lower floors, never one beside it or above it. A folder is a part by its name; a
// file directly in src/ is a part by its name when it is listed here, and otherwise belongs to
// the windows' entries ('app', the top floor). Tests stand outside the walls (they mount a
// screen through its window, and drive the engine through the windows that register routes);
// only tests import 'testing'.
const FLOORS = [
  ['paths', 'shell', 'styles', 'icons'],
  ['i18n'],
  ['catalogue', 'ThemeChanger', 'logWindow', 'update', 'utilityFit'],
  ['planner', 'CloseButton', 'UtilityWindow'],
  ['settings', 'tools'],
  ['compression', 'ConversionSettingControl'],
  ['engine', 'useRightClick'],
  ['files', 'conversionSettings', 'RightClickMenuSettings'],
  ['preview', 'about', 'toolSetup'],
  ['PortableEditor'],
  ['main-window', 'settingsWindow', 'quick'],
  ['app'],
];
const FLOOR_OF = new Map(FLOORS.flatMap((parts, floor) => parts.map((part) => [part, floor])));
const SRC = path.join(import.meta.dirname, 'src');

/** The part of src/ a path belongs to; null outside src/ or for the test helpers. */
function partOf(file) {
  const parts = path.relative(SRC, file).split(path.sep);
  if (parts[0] === '..' || parts[0] === '' || path.isAbsolute(parts[0])) return null;
  if (parts[0] === 'testing') return 'testing';
  if (parts.length > 1 || FLOOR_OF.has(parts[0])) return parts[0];
  const name = parts[0].replace(/\.[^.]*$/, '');
  return FLOOR_OF.has(name) ? name : 'app';
}

const importWalls = {
  meta: {
    type: 'problem',
    messages: {
      upward: "'{{from}}' (floor {{fromFloor}}) imports '{{to}}' (floor {{toFloor}}): a part imports only parts on lower floors.",
      unknown: "'{{part}}' stands on no floor: add it to FLOORS in eslint.config.js.",
      testing: "'testing' holds test helpers: only tests import it.",
    },
  },
  create(context) {
    const file = context.filename;
    const from = partOf(file);
    if (!from) return {};
    const check = (node, source) => {
      if (typeof source !== 'string' || !source.startsWith('.')) return;
      const to = partOf(path.resolve(path.dirname(file), source));
      if (!to || to === from) return;
      if (to === 'testing') return context.report({ node, messageId: 'testing' });
      for (const part of [from, to]) if (!FLOOR_OF.has(part)) return context.report({ node, messageId: 'unknown', data: { part } });
      const fromFloor = FLOOR_OF.get(from);
      const toFloor = FLOOR_OF.get(to);
      if (toFloor < fromFloor) return;
      context.report({ node, messageId: 'upward', data: { from, to, fromFloor, toFloor } });
    };
    return eachImport(check);
  },
};

// The engine's inner walls and the loop check live in scripts/importRules.mjs. An import that
// must cross them for a while is listed here ({ from, to }, paths below src/), each line with its
// import.
const ENGINE_CROSSINGS = [];

export default defineConfig(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    plugins: { 'react-hooks': reactHooks },
    rules: { 'react-hooks/rules-of-hooks': 'error', 'react-hooks/exhaustive-deps': 'warn' },
  },
  {
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      // A leading underscore marks a value left out on purpose (`const { url: _url, ...rest }`).
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_', destructuredArrayIgnorePattern: '^_' },
      ],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    // Tests and their helpers mount whole windows and stand outside the walls.
    ignores: ['src/**/*.test.{ts,tsx}', 'src/testing/**'],
    plugins: { walls: { rules: { 'import-walls': importWalls, 'engine-walls': engineWalls, 'no-circles': noCircles } } },
    rules: { 'walls/import-walls': 'error', 'walls/engine-walls': ['error', { crossings: ENGINE_CROSSINGS }], 'walls/no-circles': 'error' },
  },
  {
    // A view is layout: its decisions live in plain modules and its state in a hook; a hook
    // joins a few others, each with one job, and is held to the same length.
    files: ['src/**/*.tsx', 'src/**/use*.ts'],
    ignores: ['src/**/*.test.tsx'],
    rules: {
      'max-lines': ['error', { max: 250, skipBlankLines: true, skipComments: true }],
      'max-lines-per-function': ['error', { max: 200, skipBlankLines: true, skipComments: true }],
    },
  },
  {
    // Build scripts and configuration run under Node.
    files: ['scripts/**', 'vite.config.ts'],
    languageOptions: { globals: { ...globals.node } },
  },
);
