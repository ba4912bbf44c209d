// Documents other programs wrote that Pandoc's readers refuse or read in part over one detail,
// while the rest of the document is sound. The route reads a staged copy with that detail
// mended (an EPUB's only after Pandoc refused it); the source itself is never changed.
//
// - An FB2 book that uses an entity it never defines (a reader's help files write their own
//   version as "&FBReaderVersion;"): Pandoc's XML reader stops at it. The copy says the entity's
//   name instead. No entity declaration is ever expanded. The same books write their paragraphs
//   straight into the body, which Pandoc skips: the copy puts them in a section.
// - An EPUB whose manifest names a chapter with a fragment ("about-manual.xhtml#o8"): Pandoc
//   looks for a ZIP entry of that whole name. The copy's manifest names the file alone.

/** The references XML itself defines; every other named reference is the document's own. */
const XML_ENTITIES = new Set(['amp', 'lt', 'gt', 'quot', 'apos']);
const NAMED_REFERENCE = /&([A-Za-z_:][\w.:-]*);/g;

/** Whether a failed run's message is Pandoc refusing an EPUB over a fragment in its manifest. */
export function refusedForFragments(source: string, message: string): boolean {
  return source === 'epub' && /No entry on path: [^\n]*#/.test(message);
}

// Markup where a reference is no reference: comments, CDATA sections and the DOCTYPE (whose
// declarations stay as written, unread).
const LEFT_AS_IS = /<!--[\s\S]*?-->|<!\[CDATA\[[\s\S]*?\]\]>|<!DOCTYPE(?:[^[>]|\[[\s\S]*?\])*>/g;

/**
 * The FB2 text with each reference to an entity XML does not define written as the entity's
 * name; undefined when it has none. Character references and the five XML entities stay.
 */
export function fb2WithEntityNames(text: string): string | undefined {
  let changed = false;
  let out = '';
  let from = 0;
  const mend = (part: string) =>
    part.replace(NAMED_REFERENCE, (whole, name: string) => {
      if (XML_ENTITIES.has(name)) return whole;
      changed = true;
      return name;
    });
  for (const match of text.matchAll(LEFT_AS_IS)) {
    out += mend(text.slice(from, match.index)) + match[0];
    from = match.index! + match[0].length;
  }
  out += mend(text.slice(from));
  return changed ? out : undefined;
}

// What a book's <body> holds directly; anything else (paragraphs, subtitles, poems written
// straight into the body, as a reader's help book does) Pandoc's FB2 reader skips with a warning.
const BODY_CHILDREN = new Set(['title', 'image', 'epigraph', 'section']);
const TAG = /<(\/?)([\w:.-]+)[^>]*?(\/?)>|<!--[\s\S]*?-->|<!\[CDATA\[[\s\S]*?\]\]>/g;

/** The FB2 text with the loose content of each body put in a section of its own; undefined when none has any. */
export function fb2WithSections(text: string): string | undefined {
  let out = '';
  let from = 0;
  let changed = false;
  // Where the current run of loose children began, while inside a body.
  let loose = -1;
  let depth = -1;
  TAG.lastIndex = 0;
  for (let match = TAG.exec(text); match; match = TAG.exec(text)) {
    const [, closing, rawName, selfClosing] = match;
    if (rawName === undefined) continue;
    const name = rawName.replace(/^\w+:/, '');
    const at = match.index;
    if (depth < 0) {
      if (name === 'body' && !closing && !selfClosing) depth = 0;
      continue;
    }
    if (closing) {
      if (depth === 0 && name === 'body') {
        if (loose >= 0) {
          out += `${text.slice(from, loose)}<section>${text.slice(loose, at)}</section>`;
          from = at;
          changed = true;
          loose = -1;
        }
        depth = -1;
      } else depth -= 1;
      continue;
    }
    if (depth === 0) {
      const belongs = BODY_CHILDREN.has(name);
      if (!belongs && loose < 0) loose = at;
      if (belongs && loose >= 0) {
        out += `${text.slice(from, loose)}<section>${text.slice(loose, at)}</section>`;
        from = at;
        changed = true;
        loose = -1;
      }
    }
    if (!selfClosing) depth += 1;
  }
  return changed ? out + text.slice(from) : undefined;
}

/**
 * The FB2 text as Pandoc reads it whole: entity names and sections, and for an EPUB each
 * subtitle as a paragraph in strong type (Pandoc's EPUB writer fails on a book's subtitle with
 * "not found in reftable"); undefined when it already is.
 */
export function fb2Mended(text: string, forEpub = false): string | undefined {
  let out: string | undefined;
  for (const mend of [fb2WithEntityNames, fb2WithSections, ...(forEpub ? [fb2WithoutSubtitles] : [])]) out = mend(out ?? text) ?? out;
  return out;
}

/** The FB2 text with each subtitle written as a paragraph in strong type; undefined when it has none. */
export function fb2WithoutSubtitles(text: string): string | undefined {
  const out = text.replace(/<subtitle\b[^>]*\/>/g, '').replace(/<subtitle\b[^>]*>([\s\S]*?)<\/subtitle\s*>/g, '<p><strong>$1</strong></p>');
  return out === text ? undefined : out;
}

/** The value of one attribute of a start tag's text. */
function attribute(tag: string, name: string): string | undefined {
  return new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`)
    .exec(tag)
    ?.slice(1)
    .find((v) => v !== undefined);
}

/**
 * The package document with the fragment taken off every manifest item's address; a spine entry
 * that would then read a chapter a second time is left out. Undefined when nothing changes.
 */
export function opfWithoutFragments(opf: string): string | undefined {
  const manifest = /<(?:\w+:)?manifest\b[\s\S]*?<\/(?:\w+:)?manifest\s*>/.exec(opf);
  if (!manifest) return undefined;
  const firstItem = new Map<string, string>();
  const sameAs = new Map<string, string>();
  let changed = false;
  const items = manifest[0].replace(/<(?:\w+:)?item\b[^>]*>/g, (tag) => {
    const href = attribute(tag, 'href');
    const id = attribute(tag, 'id');
    if (href === undefined) return tag;
    const hash = href.indexOf('#');
    const file = hash < 0 ? href : href.slice(0, hash);
    if (id !== undefined) {
      const first = firstItem.get(file);
      if (first === undefined) firstItem.set(file, id);
      else sameAs.set(id, first);
    }
    if (hash < 0) return tag;
    changed = true;
    return tag.replace(/(\shref\s*=\s*)(["'])[^"']*\2/, (_, lead: string, quote: string) => `${lead}${quote}${file}${quote}`);
  });
  if (!changed) return undefined;
  let out = opf.slice(0, manifest.index) + items + opf.slice(manifest.index + manifest[0].length);
  // One spine entry per chapter file: the first one keeps its place.
  const read = new Set<string>();
  out = out.replace(/<(?:\w+:)?spine\b[\s\S]*?<\/(?:\w+:)?spine\s*>/, (spine) =>
    spine.replace(/<(?:\w+:)?itemref\b[^>]*>(?:\s*<\/(?:\w+:)?itemref\s*>)?/g, (ref) => {
      const idref = attribute(ref, 'idref');
      if (idref === undefined) return ref;
      const chapter = sameAs.get(idref) ?? idref;
      if (read.has(chapter)) return '';
      read.add(chapter);
      return ref;
    }),
  );
  return out;
}

/** More than any real package document holds; a larger one is not rewritten. */
const PACKAGE_DOCUMENT_LIMIT = 16 * 1024 * 1024;

/** The entry's size as its directory declares it (before anything is inflated). */
const declaredSize = (entry: unknown) => (entry as { _data?: { uncompressedSize?: number } })._data?.uncompressedSize;

/** The EPUB's bytes with its manifest addresses freed of fragments; undefined when none has one. */
export async function epubWithoutManifestFragments(bytes: Uint8Array): Promise<Uint8Array | undefined> {
  const { default: JSZip } = await import('jszip');
  const zip = await JSZip.loadAsync(bytes);
  const container = zip.file('META-INF/container.xml');
  if (!container || (declaredSize(container) ?? Infinity) > PACKAGE_DOCUMENT_LIMIT) return undefined;
  const rootPath = attribute(/<(?:\w+:)?rootfile\b[^>]*>/.exec(await container.async('string'))?.[0] ?? '', 'full-path');
  const root = rootPath === undefined ? null : zip.file(rootPath);
  if (!root || (declaredSize(root) ?? Infinity) > PACKAGE_DOCUMENT_LIMIT) return undefined;
  const opf = opfWithoutFragments(await root.async('string'));
  if (opf === undefined) return undefined;
  zip.file(root.name, opf);
  // The "mimetype" entry stays first and stored, as readers expect; the others keep their own
  // compressed bytes.
  const mimetype = zip.file('mimetype');
  if (mimetype) zip.file('mimetype', await mimetype.async('uint8array'), { compression: 'STORE' });
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

// An RTF field keeps what it shows in its result ({\fldrslt …}) beside the instruction that made
// it ({\*\fldinst …}). Pandoc's RTF reader keeps the result only of a hyperlink whose instruction
// is a group of its own, and drops every other result: LibreOffice's links
// ({\*\fldinst HYPERLINK "…" }) lose their words, and so do the cross references, caption
// numbers and contents entries that documentation tools write as fields. The copy writes each
// hyperlink's instruction as a group and every other field as its result alone.

/** The index just past the group that opens at `open` (a "{"); -1 when it never closes. */
function groupEnd(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i += 1) {
    const c = text[i];
    if (c === '\\') {
      // A control word's "\binN" is followed by N bytes of data that may hold braces.
      const bin = /^\\bin(\d+) ?/.exec(text.slice(i, i + 16));
      if (bin) i += bin[0].length + Number(bin[1]) - 1;
      else i += 1;
    } else if (c === '{') depth += 1;
    else if (c === '}') {
      depth -= 1;
      if (depth === 0) return i + 1;
    }
  }
  return -1;
}

/** The group within `text[from, to)` that begins with `opening` (as "{\fldrslt"), as [start, end). */
function childGroup(text: string, from: number, to: number, opening: RegExp): [number, number] | undefined {
  for (let i = from; i < to; i += 1) {
    const c = text[i];
    if (c === '\\') {
      i += 1;
      continue;
    }
    if (c !== '{') continue;
    const end = groupEnd(text, i);
    if (end < 0 || end > to) return undefined;
    if (opening.test(text.slice(i, i + 24))) return [i, end];
    i = end - 1;
  }
  return undefined;
}

const RTF_CONTROL = /\\(?:bin(\d+) ?|u(-?\d+)|[\s\S])/y;

/**
 * The RTF text with each Unicode character's plain stand-in ("\u20320?", "\u8220\"") written as
 * a hex escape ("\u20320\'3f"): Pandoc reads a plain stand-in as the control word's end and
 * then drops the character after it as the stand-in. Undefined when there is none to mend.
 */
export function rtfWithEscapedStandIns(text: string): string | undefined {
  let out = '';
  let from = 0;
  for (let i = text.indexOf('\\'); i >= 0 && i < text.length; i = text.indexOf('\\', i)) {
    RTF_CONTROL.lastIndex = i;
    const match = RTF_CONTROL.exec(text);
    if (!match) break;
    i += match[0].length;
    // A control word's "\binN" is followed by N bytes of data, which are no text.
    if (match[1] !== undefined) i += Number(match[1]);
    else if (match[2] !== undefined && i < text.length && !/[\\{}\s]/.test(text[i]!)) {
      out += `${text.slice(from, i)}\\'${text.charCodeAt(i).toString(16).padStart(2, '0')}`;
      i += 1;
      from = i;
    }
  }
  return from === 0 ? undefined : out + text.slice(from);
}

/** The RTF text with each field made readable to Pandoc; undefined when it has no field to mend. */
export function rtfWithFieldResults(text: string): string | undefined {
  let out = '';
  let from = 0;
  let changed = false;
  const field = /\{\\field(?![a-z])/g;
  for (let match = field.exec(text); match; match = field.exec(text)) {
    const start = match.index;
    if (start < from) continue;
    const end = groupEnd(text, start);
    if (end < 0) break;
    const instruction = childGroup(text, start + 1, end - 1, /^\{\\\*\s*\\fldinst(?![a-z])/);
    const result = childGroup(text, start + 1, end - 1, /^\{\\fldrslt(?![a-z])/);
    if (!instruction || !result) continue;
    const inner = text
      .slice(instruction[0], instruction[1])
      .replace(/^\{\\\*\s*\\fldinst ?/, '')
      .slice(0, -1);
    const shown = text
      .slice(result[0], result[1])
      .replace(/^\{\\fldrslt ?/, '')
      .slice(0, -1);
    const mendedShown = rtfWithFieldResults(shown) ?? shown;
    // The instruction's words, without its groups and control words: "HYPERLINK \"…\"".
    const words = inner.replace(/\\[a-z]+-?\d* ?|[{}]/gi, '').trim();
    let replacement: string;
    if (/^HYPERLINK\b/i.test(words)) {
      if (/^\s*\{/.test(inner)) continue;
      replacement = `{\\field{\\*\\fldinst {${inner}}}{\\fldrslt ${mendedShown}}}`;
    } else replacement = `{${mendedShown}}`;
    out += text.slice(from, start) + replacement;
    from = end;
    changed = true;
  }
  return changed ? out + text.slice(from) : undefined;
}
