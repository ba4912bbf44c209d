#!/usr/bin/env node
// Collects the user-visible English texts of the front end: the literal first argument of
// t(...), tr(...) and textKey(...), and the literal `source` of <TranslatedText>. These are
// the keys every translation table must have.
//
//   node scripts/collect-texts.mjs           list the texts as JSON
//   node scripts/collect-texts.mjs --check   list what each table misses; exit 1 when any
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const frontendRoot = join(here, '..');
export const localesDir = join(frontendRoot, 'src', 'i18n', 'locales');

const CALL = /(?<![\w$])(?:t|tr|textKey)\s*\(\s*/g;
const COMPONENT = /<TranslatedText\b[^>]*?\bsource\s*=\s*(?:\{\s*)?/g;

/** Reads one string literal starting at `at`; answers its value, or null for anything else. */
export function readLiteral(text, at) {
  const quote = text[at];
  if (quote !== "'" && quote !== '"' && quote !== '`') return null;
  let out = '';
  for (let i = at + 1; i < text.length; i += 1) {
    const c = text[i];
    if (c === quote) return out;
    if (quote === '`' && c === '$' && text[i + 1] === '{') return null;
    if ((c === '\n' || c === '\r') && quote !== '`') return null;
    if (c !== '\\') {
      out += c;
      continue;
    }
    const e = text[++i];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      case '0':
        out += '\0';
        break;
      case '\r':
        if (text[i + 1] === '\n') i += 1;
        break;
      case '\n':
      case '\u2028':
      case '\u2029':
        break;
      case 'x':
        out += String.fromCharCode(parseInt(text.slice(i + 1, i + 3), 16));
        i += 2;
        break;
      case 'u': {
        if (text[i + 1] === '{') {
          const end = text.indexOf('}', i);
          out += String.fromCodePoint(parseInt(text.slice(i + 2, end), 16));
          i = end;
        } else {
          out += String.fromCharCode(parseInt(text.slice(i + 1, i + 5), 16));
          i += 4;
        }
        break;
      }
      default:
        out += e;
    }
  }
  return null;
}

/** The texts of one source file, in order of appearance (duplicates kept). */
export function textsInSource(text) {
  const found = [];
  for (const pattern of [CALL, COMPONENT]) {
    pattern.lastIndex = 0;
    for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
      const value = readLiteral(text, match.index + match[0].length);
      if (value !== null) found.push(value);
    }
  }
  return found;
}

function sourceFiles(dir) {
  const files = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'node_modules' && entry.name !== 'locales') files.push(...sourceFiles(path));
    } else if (/\.(ts|tsx)$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts')) {
      files.push(path);
    }
  }
  return files.sort();
}

/** Every distinct text of the front end's sources, with the files that use it. */
export function collectTexts(root = join(frontendRoot, 'src')) {
  const texts = new Map();
  for (const file of sourceFiles(root)) {
    for (const text of textsInSource(readFileSync(file, 'utf8'))) {
      const users = texts.get(text) ?? [];
      const name = relative(frontendRoot, file);
      if (!users.includes(name)) users.push(name);
      texts.set(text, users);
    }
  }
  return texts;
}

/** The tables by language code. */
export function readTables(dir = localesDir) {
  const tables = {};
  for (const name of readdirSync(dir)
    .filter((n) => n.endsWith('.json'))
    .sort()) {
    tables[name.slice(0, -'.json'.length)] = JSON.parse(readFileSync(join(dir, name), 'utf8'));
  }
  return tables;
}

/** The texts a table lacks (absent or empty). */
export function missingTexts(texts, table) {
  return [...texts].filter((text) => typeof table[text] !== 'string' || table[text] === '');
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const texts = collectTexts();
  if (process.argv.includes('--check')) {
    let missing = 0;
    for (const [code, table] of Object.entries(readTables())) {
      const lacks = missingTexts(texts.keys(), table);
      missing += lacks.length;
      for (const text of lacks) console.log(`${code}: ${JSON.stringify(text)}  (${texts.get(text).join(', ')})`);
    }
    process.exit(missing > 0 ? 1 : 0);
  }
  console.log(JSON.stringify([...texts.keys()], null, 2));
}
