// Lint rules for the front end: ESLint's and typescript-eslint's recommended rules and the
// React hooks rules (the rules of hooks and the effect dependency check; the compiler-oriented
// rules of the plugin's newer presets are left out: they flag ref and state patterns the views
// rely on deliberately). Types are checked by `tsc` (npm run typecheck), so no rule here needs
// type information and a lint run stays quick.
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import ts from 'typescript';

// The walls between the top-level parts of src/: each part stands on a floor and imports only
// parts on lower floors, never one beside it or above it. A folder is a part by its name; a
// file directly in src/ is a part by its name when it is listed here, and otherwise belongs to
// the windows' entries ('app', the top floor). Tests stand outside the walls (they mount a
// screen through its window, and drive the engine through the windows that register routes);
// only tests import 'testing'.
const FLOORS = [
  ['paths', 'shell', 'styles'],
  ['i18n'],
  ['catalogue', 'ThemeChanger', 'logWindow', 'update', 'utilityFit'],
  ['planner', 'CloseButton', 'UtilityWindow'],
  ['settings', 'tools'],
  ['compression', 'ConversionSettingControl'],
  ['engine', 'useRightClick'],
  ['files', 'conversionSettings', 'RightClickMenuSettings'],
  ['preview', 'about', 'toolSetup'],
  ['main-window', 'settingsWindow'],
  ['quick'],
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
    const fromSource = (node) => node.source && check(node, node.source.value);
    return {
      ImportDeclaration: fromSource,
      ExportNamedDeclaration: fromSource,
      ExportAllDeclaration: fromSource,
      ImportExpression: (node) => node.source.type === 'Literal' && check(node, node.source.value),
    };
  },
};

// The walls inside the engine. Each folder of engine/routes/ is a route, and so is engine/ffmpeg
// (the FFmpeg route, until it moves into routes/); the files directly in engine/routes/ register
// the routes; the rest of engine/ is its core. A route imports the core and its own files, never
// another route nor the registration, so that what one route knows stays its own; the core
// reaches a route only through the registration or the route's own index.ts. The engine's test
// helpers (engine/testing) stand outside, as src/testing does.
const ENGINE = path.join(SRC, 'engine');
// Imports across those walls that wait for the FFmpeg route's move, which takes these helpers
// from the core (its tool location and picture types through the forwarding modules they
// import now); each line goes with its import.
const ENGINE_CROSSINGS = [
  { from: 'engine/ffmpeg/orientation.ts', to: 'engine/routes/images/imageTypes.ts' },
  { from: 'engine/ffmpeg/route.ts', to: 'engine/routes/toolLocation.ts' },
  { from: 'engine/routes/magick/route.ts', to: 'engine/ffmpeg/missingTool.ts' },
];

/** The side of the engine's walls a module stands on; null outside the engine or for its test helpers. */
function engineSideOf(file) {
  const parts = path.relative(ENGINE, file).split(path.sep);
  if (parts[0] === '..' || parts[0] === '' || path.isAbsolute(parts[0]) || parts[0] === 'testing') return null;
  const inRoute = (route, rest) => ({ kind: 'route', route, entry: rest.length === 0 || /^index\.tsx?$/.test(rest.join('/')) });
  if (parts[0] === 'ffmpeg') return inRoute('ffmpeg', parts.slice(1));
  if (parts[0] !== 'routes') return { kind: 'core' };
  if (parts.length <= 2) return { kind: 'registration' };
  return inRoute(parts[1], parts.slice(2));
}

/** The module file an import names, or null when none is there. */
function moduleFile(from, source) {
  const base = path.resolve(path.dirname(from), source);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, 'index.ts'), path.join(base, 'index.tsx')]) {
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // Not this one: try the next way of naming it.
    }
  }
  return null;
}

const srcName = (file) => path.relative(SRC, file).split(path.sep).join('/');

/** Reports the ESLint node of every relative import in a file; `check(node, source)` decides. */
function eachImport(check) {
  const fromSource = (node) => node.source && check(node, node.source.value);
  return {
    ImportDeclaration: fromSource,
    ExportNamedDeclaration: fromSource,
    ExportAllDeclaration: fromSource,
    ImportExpression: (node) => node.source.type === 'Literal' && check(node, node.source.value),
  };
}

const engineWalls = {
  meta: {
    type: 'problem',
    messages: {
      route: "Route '{{from}}' imports '{{to}}': a route imports the engine's core and its own files, never another route nor the registration.",
      core: "The engine's core imports '{{to}}' inside route '{{route}}': the core reaches a route only through the registration (engine/routes/*.ts) or the route's index.ts.",
      listed: "'{{to}}' is no longer imported here: remove its line from ENGINE_CROSSINGS in eslint.config.js.",
    },
  },
  create(context) {
    const file = context.filename;
    const from = engineSideOf(file);
    if (!from || from.kind === 'registration') return {};
    const name = srcName(file);
    const listed = new Set(ENGINE_CROSSINGS.filter((crossing) => crossing.from === name).map((crossing) => crossing.to));
    const seen = new Set();
    const check = (node, source) => {
      if (typeof source !== 'string' || !source.startsWith('.')) return;
      const target = moduleFile(file, source) ?? path.resolve(path.dirname(file), source);
      const to = engineSideOf(target);
      if (!to || to.kind === 'core' || (from.kind === 'route' && to.route === from.route)) return;
      if (from.kind === 'core' && (to.kind === 'registration' || to.entry)) return;
      const toName = srcName(target);
      if (listed.has(toName)) return seen.add(toName);
      if (from.kind === 'route') context.report({ node, messageId: 'route', data: { from: from.route, to: toName } });
      else context.report({ node, messageId: 'core', data: { to: toName, route: to.route } });
    };
    return {
      ...eachImport(check),
      'Program:exit': (node) => {
        for (const to of listed) if (!seen.has(to)) context.report({ node, messageId: 'listed', data: { to } });
      },
    };
  },
};

// Modules that import each other, directly or round a longer loop, cannot be read or loaded one
// after the other. Every module's imports, type imports included, are read once a run (again
// when the file changes) and each import is followed to see whether it leads back.
const importsRead = new Map();

/** The modules of src/ that a file imports. */
function importsOf(file) {
  let stamp;
  try {
    stamp = statSync(file).mtimeMs;
  } catch {
    return [];
  }
  const known = importsRead.get(file);
  if (known && known.stamp === stamp) return known.targets;
  const { importedFiles } = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
  const targets = importedFiles
    .filter(({ fileName }) => fileName.startsWith('.'))
    .map(({ fileName }) => moduleFile(file, fileName))
    .filter((target) => target && !path.relative(SRC, target).startsWith('..'));
  importsRead.set(file, { stamp, targets });
  return targets;
}

/** A way from `start` back to `goal` through the imports, as the list of modules on it; null when none. */
function wayBack(start, goal) {
  const cameFrom = new Map([[start, null]]);
  const queue = [start];
  while (queue.length > 0) {
    const current = queue.shift();
    if (current === goal) {
      const way = [];
      for (let at = current; at; at = cameFrom.get(at)) way.unshift(srcName(at));
      return way;
    }
    for (const next of importsOf(current)) {
      if (cameFrom.has(next)) continue;
      cameFrom.set(next, current);
      queue.push(next);
    }
  }
  return null;
}

const noCircles = {
  meta: {
    type: 'problem',
    messages: { circle: "'{{to}}' leads back to this module ({{way}}): move what both need into a module of its own." },
  },
  create(context) {
    const file = context.filename;
    return eachImport((node, source) => {
      if (typeof source !== 'string' || !source.startsWith('.')) return;
      const target = moduleFile(file, source);
      const way = target && wayBack(target, file);
      if (way) context.report({ node, messageId: 'circle', data: { to: srcName(target), way: [srcName(file), ...way].join(' → ') } });
    });
  },
};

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
    rules: { 'walls/import-walls': 'error', 'walls/engine-walls': 'error', 'walls/no-circles': 'error' },
  },
  {
    // A view is layout: its decisions live in plain modules and its state in a hook.
    files: ['src/**/*.tsx'],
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
