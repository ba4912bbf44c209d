#!/usr/bin/env node
// Regenerates src/about/noticeComponents.json, the components the About notice credits: the
// packages the front-end bundle is built from (the production dependencies of package-lock.json
// and everything they pull in) and the libraries the desktop program links (every pkg-config
// module and CMake package the native build asks for). Run it after changing either; a test
// fails while the committed file is stale, and the script fails on a linked library it has no
// licence for.
//   node scripts/gen-notice.mjs          write the file
//   node scripts/gen-notice.mjs --check  exit 1 when the committed file differs
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const frontendRoot = join(here, '..');
const sourceRoot = join(frontendRoot, '..');
export const noticePath = join(frontendRoot, 'src', 'about', 'noticeComponents.json');

// Build-time packages among the dependencies: the Vite plugin runs only while building, and of
// the style framework and its component classes only the generated CSS reaches the bundle.
const BUILD_ONLY = new Set(['@tailwindcss/vite']);
const CSS_ONLY = new Set(['tailwindcss', 'daisyui']);

// What each module or package the native build asks for is, and its licence. Build and test
// helpers link nothing into the program.
const NATIVE = {
  'glib-2.0': ['GLib', 'LGPL-2.1-or-later'],
  'gio-2.0': ['GLib', 'LGPL-2.1-or-later'],
  'gio-unix-2.0': ['GLib', 'LGPL-2.1-or-later'],
  'gtk+-3.0': ['GTK 3', 'LGPL-2.1-or-later'],
  'webkit2gtk-4.1': ['WebKitGTK', 'LGPL-2.1-or-later AND BSD-2-Clause'],
  'libsoup-3.0': ['libsoup', 'LGPL-2.0-or-later'],
  'gstreamer-base-1.0': ['GStreamer', 'LGPL-2.1-or-later'],
  libbrotlidec: ['Brotli', 'MIT'],
  libbrotlienc: ['Brotli', 'MIT'],
  libcurl: ['curl', 'curl'],
  CURL: ['curl', 'curl'],
  'icu-uc': ['ICU', 'Unicode-3.0'],
  libarchive: ['libarchive', 'BSD-2-Clause'],
  libunarr: ['unarr', 'LGPL-3.0-or-later'],
  'librsvg-2.0': ['librsvg', 'LGPL-2.1-or-later'],
  cairo: ['cairo', 'LGPL-2.1-only OR MPL-1.1'],
  libpng: ['libpng', 'libpng-2.0'],
  libturbojpeg: ['libjpeg-turbo', 'IJG AND BSD-3-Clause AND Zlib'],
  libwebp: ['libwebp', 'BSD-3-Clause'],
  zlib: ['zlib', 'Zlib'],
  ZLIB: ['zlib', 'Zlib'],
  OpenSSL: ['OpenSSL', 'Apache-2.0'],
  fmt: ['{fmt}', 'MIT'],
  spdlog: ['spdlog', 'MIT'],
  nlohmann_json: ['JSON for Modern C++ (nlohmann/json)', 'MIT'],
};
const NATIVE_TOOLS = new Set(['PkgConfig', 'Threads', 'GTest']);

function cmakeFiles(folder, out = []) {
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) cmakeFiles(path, out);
    else if (name === 'CMakeLists.txt' || name.endsWith('.cmake')) out.push(path);
  }
  return out;
}

/** The pkg-config modules and CMake packages the program's sources ask for. */
export function nativeModules(root = sourceRoot) {
  const found = new Set();
  for (const file of [...cmakeFiles(join(root, 'src')), ...cmakeFiles(join(root, 'cmake'))]) {
    const text = readFileSync(file, 'utf8');
    for (const [, args] of text.matchAll(/pkg_check_modules\(([^)]*)\)/g)) {
      const words = args.split(/\s+/).filter(Boolean);
      const at = words.indexOf('IMPORTED_TARGET');
      for (const word of words.slice(at + 1)) if (word !== 'GLOBAL') found.add(word);
    }
    for (const [, name] of text.matchAll(/find_package\((\w+)/g)) found.add(name);
  }
  return [...found].sort();
}

/** The production packages of the lock file, found the way Node resolves them. */
export function bundledPackages(lock = JSON.parse(readFileSync(join(frontendRoot, 'package-lock.json'), 'utf8'))) {
  const packages = lock.packages;
  const resolve = (name, from) => {
    for (let base = from; ;) {
      const key = `${base ? `${base}/` : ''}node_modules/${name}`;
      if (packages[key]) return key;
      if (!base) return null;
      const cut = base.lastIndexOf('/node_modules/');
      base = cut < 0 ? '' : base.slice(0, cut);
    }
  };
  const seen = new Set();
  const walk = (key, follow) => {
    if (!key || seen.has(key)) return;
    seen.add(key);
    if (!follow) return;
    for (const name of Object.keys(packages[key].dependencies ?? {})) walk(resolve(name, key), true);
  };
  for (const name of Object.keys(packages[''].dependencies ?? {})) {
    if (!BUILD_ONLY.has(name)) walk(resolve(name, ''), !CSS_ONLY.has(name));
  }
  const out = new Map();
  for (const key of seen) {
    const name = key.slice(key.lastIndexOf('node_modules/') + 'node_modules/'.length);
    if (name.startsWith('@types/') || name === 'undici-types') continue; // type declarations only
    const { version, license } = packages[key];
    out.set(`${name}@${version}`, { name, version, licence: license ?? 'UNKNOWN' });
  }
  return [...out.values()].sort((a, b) => a.name.localeCompare(b.name, 'en') || a.version.localeCompare(b.version, 'en'));
}

export function linkedLibraries(modules = nativeModules()) {
  const out = new Map();
  for (const module of modules) {
    if (NATIVE_TOOLS.has(module)) continue;
    const known = NATIVE[module];
    if (!known) throw new Error(`gen-notice: no licence known for the linked ${module}; add it to NATIVE`);
    const [name, licence] = known;
    out.set(name, { name, licence });
  }
  return [...out.values()].sort((a, b) => a.name.localeCompare(b.name, 'en'));
}

export function noticeComponentsText() {
  return `${JSON.stringify({ bundled: bundledPackages(), linked: linkedLibraries() }, null, 2)}\n`;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const text = noticeComponentsText();
  if (process.argv.includes('--check')) {
    const committed = (() => {
      try {
        return readFileSync(noticePath, 'utf8');
      } catch {
        return '';
      }
    })();
    if (committed !== text) {
      console.error('src/about/noticeComponents.json is stale: run node scripts/gen-notice.mjs');
      process.exit(1);
    }
  } else {
    writeFileSync(noticePath, text);
    const { bundled, linked } = JSON.parse(text);
    console.log(`${bundled.length} bundled packages, ${linked.length} linked libraries`);
  }
}
