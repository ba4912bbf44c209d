// Two import rules of the front end's lint. `engine-walls`: the walls inside the engine. Each
// folder of engine/routes/ is a route, and so is engine/ffmpeg (the FFmpeg route, until it moves
// into routes/); the files directly in engine/routes/ register the routes; the rest of engine/
// is its core. A route imports the core and its own files, never another route nor the
// registration, so that what one route knows stays its own; the core reaches a route only
// through the registration or the route's own index.ts, and the rest of src/ only through the
// core or that index.ts. The engine's test helpers (engine/testing) stand outside, as src/testing does. `no-circles`: no modules of src/ import
// one another round a loop.
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import ts from 'typescript';

const SRC = path.join(import.meta.dirname, '..', 'src');
const ENGINE = path.join(SRC, 'engine');

/** The side of the engine's walls a module stands on; null outside the engine or for its test helpers. */
function engineSideOf(file) {
  const parts = path.relative(ENGINE, file).split(path.sep);
  if (parts[0] === '..' || path.isAbsolute(parts[0])) {
    const inSrc = path.relative(SRC, file).split(path.sep)[0];
    return inSrc === '..' || inSrc === 'testing' || path.isAbsolute(inSrc) ? null : { kind: 'outside' };
  }
  if (parts[0] === '' || parts[0] === 'testing') return null;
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

/** A rule's visitors that hand every import, export-from and dynamic import to `check(node, source)`. */
export function eachImport(check) {
  const fromSource = (node) => node.source && check(node, node.source.value);
  return {
    ImportDeclaration: fromSource,
    ExportNamedDeclaration: fromSource,
    ExportAllDeclaration: fromSource,
    ImportExpression: (node) => node.source.type === 'Literal' && check(node, node.source.value),
  };
}

export const engineWalls = {
  meta: {
    type: 'problem',
    // `crossings`: imports let through while they wait for their code to move, each
    // `{ from, to }` as paths below src/; one whose import has gone is reported.
    schema: [
      {
        type: 'object',
        properties: {
          crossings: {
            type: 'array',
            items: {
              type: 'object',
              properties: { from: { type: 'string' }, to: { type: 'string' } },
              required: ['from', 'to'],
              additionalProperties: false,
            },
          },
        },
        additionalProperties: false,
      },
    ],
    messages: {
      route: "Route '{{from}}' imports '{{to}}': a route imports the engine's core and its own files, never another route nor the registration.",
      core: "The engine's core imports '{{to}}' inside route '{{route}}': the core reaches a route only through the registration (engine/routes/*.ts) or the route's index.ts.",
      outside:
        "'{{to}}' is inside one of the engine's routes or their registration: a part outside the engine imports the engine's core, or a route's index.ts.",
      listed: "'{{to}}' is no longer imported here: remove it from the listed crossings in eslint.config.js.",
    },
  },
  create(context) {
    const file = context.filename;
    const from = engineSideOf(file);
    if (!from || from.kind === 'registration') return {};
    const name = srcName(file);
    const crossings = context.options[0]?.crossings ?? [];
    const listed = new Set(crossings.filter((crossing) => crossing.from === name).map((crossing) => crossing.to));
    const seen = new Set();
    const check = (node, source) => {
      if (typeof source !== 'string' || !source.startsWith('.')) return;
      const target = moduleFile(file, source) ?? path.resolve(path.dirname(file), source);
      const to = engineSideOf(target);
      if (!to || to.kind === 'core' || to.kind === 'outside' || (from.kind === 'route' && to.route === from.route)) return;
      if (from.kind === 'core' && (to.kind === 'registration' || to.entry)) return;
      if (from.kind === 'outside' && to.entry) return;
      const toName = srcName(target);
      if (listed.has(toName)) return seen.add(toName);
      if (from.kind === 'route') context.report({ node, messageId: 'route', data: { from: from.route, to: toName } });
      else if (from.kind === 'outside') context.report({ node, messageId: 'outside', data: { to: toName } });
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

export const noCircles = {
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
