#!/usr/bin/env node
// Regenerates src/about/noticeComponents.json, the components the About notice credits: the
// packages the front-end bundle is built from (the production dependencies of package-lock.json
// and everything they pull in) and the libraries the desktop program links (every pkg-config
// module and CMake package the native build asks for), each with the copyright lines that MIT-
// and BSD-style licences ask to be reproduced: from the package's own licence file, for a linked
// library from its Debian package's copyright file. Run it after changing either; a test
// fails while the committed file is stale, and the script fails on a linked library it has no
// licence for.
//   node scripts/gen-notice.mjs          write the file
//   node scripts/gen-notice.mjs --check  exit 1 when the committed file differs
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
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

// What each module or package the native build asks for is, its licence and the Debian package
// whose copyright file names its authors. Build and test helpers link nothing into the program.
const NATIVE = {
  'glib-2.0': ['GLib', 'LGPL-2.1-or-later', 'libglib2.0-0'],
  'gio-2.0': ['GLib', 'LGPL-2.1-or-later', 'libglib2.0-0'],
  'gio-unix-2.0': ['GLib', 'LGPL-2.1-or-later', 'libglib2.0-0'],
  'gtk+-3.0': ['GTK 3', 'LGPL-2.1-or-later', 'libgtk-3-0'],
  'webkit2gtk-4.1': ['WebKitGTK', 'LGPL-2.1-or-later AND BSD-2-Clause', 'libwebkit2gtk-4.1-0'],
  'webkit2gtk-web-extension-4.1': ['WebKitGTK', 'LGPL-2.1-or-later AND BSD-2-Clause', 'libwebkit2gtk-4.1-0'],
  'libsoup-3.0': ['libsoup', 'LGPL-2.0-or-later', 'libsoup-3.0-0'],
  egl: ['libglvnd (EGL)', 'MIT', 'libegl1'],
  'gstreamer-base-1.0': ['GStreamer', 'LGPL-2.1-or-later', 'libgstreamer1.0-0'],
  libbrotlidec: ['Brotli', 'MIT', 'libbrotli1'],
  libbrotlienc: ['Brotli', 'MIT', 'libbrotli1'],
  libcurl: ['curl', 'curl', 'libcurl4'],
  CURL: ['curl', 'curl', 'libcurl4'],
  'icu-uc': ['ICU', 'Unicode-3.0', 'libicu72'],
  libarchive: ['libarchive', 'BSD-2-Clause', 'libarchive13'],
  libunarr: ['unarr', 'LGPL-3.0-or-later', 'libunarr1'],
  'librsvg-2.0': ['librsvg', 'LGPL-2.1-or-later', 'librsvg2-2'],
  cairo: ['cairo', 'LGPL-2.1-only OR MPL-1.1', 'libcairo2'],
  libpng: ['libpng', 'libpng-2.0', 'libpng16-16'],
  libturbojpeg: ['libjpeg-turbo', 'IJG AND BSD-3-Clause AND Zlib', 'libturbojpeg0'],
  libwebp: ['libwebp', 'BSD-3-Clause', 'libwebp7'],
  zlib: ['zlib', 'Zlib', 'zlib1g'],
  ZLIB: ['zlib', 'Zlib', 'zlib1g'],
  OpenSSL: ['OpenSSL', 'Apache-2.0', 'libssl3'],
  fmt: ['{fmt}', 'MIT', 'libfmt9'],
  spdlog: ['spdlog', 'MIT', 'libspdlog1.10'],
  nlohmann_json: ['JSON for Modern C++ (nlohmann/json)', 'MIT', 'nlohmann-json3-dev'],
};
const NATIVE_TOOLS = new Set(['PkgConfig', 'Threads', 'GTest']);
const PKG_CONFIG_OPTIONS = new Set(['REQUIRED', 'QUIET', 'IMPORTED_TARGET', 'GLOBAL', 'NO_CMAKE_PATH', 'NO_CMAKE_ENVIRONMENT_PATH']);

// Licences that ask for their copyright notices to be reproduced with the program (MIT, BSD and
// their kin): the notice carries the copyright lines of every component under one of them.
export const NOTICE_LICENCES = /\b(MIT|BSD-[234]|ISC|Zlib|libpng|IJG|curl|Unicode|Expat)/i;

// A line stating a copyright ("Copyright (c) 2020 Name", "(C) 2003 Name", "© Name"), stripped of
// comment marks; not the licence's words about "the above copyright notice", a template's
// "[yyyy]" or the copyright of a licence text itself.
export function copyrightLine(raw) {
  const line = raw
    .replace(/^[\s#*/>-]+/, '')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&')
    .trim();
  // A statement begins with a capital: the licences' own sentences speak of "copyright license".
  if (!/^(Copyright\b|COPYRIGHT\b|\([cC]\)\s*\d|©)/.test(line) || /^copyright\W*$/i.test(line)) return null;
  if (/copyright (notice|holder|owner|law|and licen|statement)|\[yyyy\]|\[name of|free software foundation/i.test(line)) return null;
  return line.replace(/\s+/g, ' ');
}

const unique = (lines) => [...new Set(lines)];

/** The copyright lines a package ships in its licence files, else in its README. */
function packageCopyright(folder) {
  const read = (pattern) =>
    readdirSync(folder)
      .filter((name) => pattern.test(name))
      .sort()
      .flatMap((name) => readFileSync(join(folder, name), 'utf8').split(/\r?\n/))
      .map(copyrightLine)
      .filter(Boolean);
  const lines = read(/^(licen[cs]e|copying)/i);
  return unique(lines.length ? lines : read(/^readme/i));
}

/**
 * The copyright lines of a Debian package's copyright file. A machine-readable file gives the
 * Copyright fields of its paragraphs under a licence of NOTICE_LICENCES (all of them when none
 * is), the packaging's own left out; any other file, its lines that state a copyright.
 */
export function debianCopyright(text) {
  if (!/^Format:/.test(text)) return unique(text.split('\n').map(copyrightLine).filter(Boolean));
  const paragraphs = text.split(/\n[ \t]*\n/).map((paragraph) => {
    const fields = {};
    let current = null;
    for (const line of paragraph.split('\n')) {
      const field = /^([A-Za-z-]+):[ \t]?(.*)$/.exec(line);
      if (field) fields[(current = field[1].toLowerCase())] = [field[2].trim()];
      else if (current && /^\s/.test(line)) fields[current].push(line.trim());
    }
    return fields;
  });
  const stated = paragraphs.filter((p) => p.copyright && !/^debian\//.test(p.files?.[0] ?? ''));
  const permissive = stated.filter((p) => NOTICE_LICENCES.test(p.license?.[0] ?? ''));
  const lines = (permissive.length ? permissive : stated)
    .flatMap((p) => p.copyright)
    .filter((line) => line && line !== '.')
    .map((line) => (/^(copyright\b|©)/i.test(line) ? line : `Copyright ${line}`).replace(/\s+/g, ' '));
  return unique(lines);
}

function linkedCopyright(debianPackage) {
  const file = `/usr/share/doc/${debianPackage}/copyright`;
  if (!existsSync(file)) throw new Error(`gen-notice: ${file} is missing; install ${debianPackage}`);
  return debianCopyright(readFileSync(file, 'utf8'));
}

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
      // The first word is the variables' prefix; the modules follow among the options.
      const words = args.split(/\s+/).filter(Boolean).slice(1);
      for (const word of words) if (!PKG_CONFIG_OPTIONS.has(word)) found.add(word);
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
    const folder = join(frontendRoot, key);
    const copyright = existsSync(folder) ? packageCopyright(folder) : [];
    // A package that states no copyright line of its own is its author's.
    const author = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8')).author;
    const authorName = typeof author === 'string' ? author.replace(/\s*[<(].*$/, '') : author?.name;
    if (!copyright.length && authorName && NOTICE_LICENCES.test(license ?? '')) copyright.push(`Copyright (c) ${authorName}`);
    out.set(`${name}@${version}`, { name, version, licence: license ?? 'UNKNOWN', copyright });
  }
  return [...out.values()].sort((a, b) => a.name.localeCompare(b.name, 'en') || a.version.localeCompare(b.version, 'en'));
}

export function linkedLibraries(modules = nativeModules()) {
  const out = new Map();
  for (const module of modules) {
    if (NATIVE_TOOLS.has(module)) continue;
    const known = NATIVE[module];
    if (!known) throw new Error(`gen-notice: no licence known for the linked ${module}; add it to NATIVE`);
    const [name, licence, debianPackage] = known;
    if (!out.has(name)) out.set(name, { name, licence, copyright: NOTICE_LICENCES.test(licence) ? linkedCopyright(debianPackage) : [] });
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
