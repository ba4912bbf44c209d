// The Pandoc route (and Markdown to PDF through Pandoc's LaTeX engine): the input goes to
// Pandoc as the file it is, extracted media come back as sidecar files.
import { formatMap } from '../../../catalogue/formats';
import { textKey } from '../../../i18n/translate';
import { baseName, fileStem, parentFolder } from '../../../paths/paths';
import { fs } from '../../../shell/components';
import { callCommand } from '../../../shell/commands';
import { listen, type Unlisten } from '../../../shell/invoke';
import { EngineError, failureText, isCancellation } from '../../errors';
import { invokeForConversion, throwIfConversionCancelled } from '../../jobRunner';
import { removeOwnedTempFile, sourceOnDisk, writeOwnedTempFile } from '../../tempFiles';
import { type ConversionResult, type FileResult, type LogCallback, type RouteContext } from '../../types';
import { literalPathArg, manualToolPath } from '../../toolLocation';
import {
  adaptToPandocVersion,
  alwaysStandalone,
  markdownOutputFormat,
  normalizePandocArgs,
  pandocMediaStrategy,
  parsePandocVersion,
  slideShowsLinkingTheirScripts,
  takeMarkdownSyntax,
  type PandocVersion,
} from './options';
import { base64Of, decodeWithWebView, type ImageDecoder } from '../../pictures/pagePictures';
import { BUNDLE_KIND, createPandocSidecars, embedPandocMedia } from './sidecars';
import { docxTitleBlock, type TitleBlock } from './coreProperties';
import { hasOutlineEntry, OPML_EMPTY, opmlOutlineFilter } from './opmlOutline';
import { LATEX_MARKS_FILTER, typesetsLatex } from './latexMarks';
import { NOTEBOOK_PICTURES_FILTER } from './notebookPictures';
import { epubWithoutManifestFragments, fb2Mended, refusedForFragments, rtfWithEscapedStandIns, rtfWithFieldResults } from './inputRepairs';
import { assertFileWithinMemoryLimit } from '../../memoryGuard';
import { RIGHT_TO_LEFT_FILTER, scriptArgs, scriptsHeader, scriptsOf, type Script } from './scripts';
import {
  cannotSetCharacters,
  choosesOwnEngine,
  runsLuaTex,
  latexFailureDetail,
  unicodeEngineArgs,
  UNICODE_PDF_HEADER,
  WITHOUT_RAW_TEX_FILTER,
} from './unicodePdf';

export const PANDOC_REQUIRED = textKey(
  'Pandoc is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
);
export const PANDOC_FAILED = textKey('Pandoc conversion failed: {detail}');
export const UNSUPPORTED_INPUT = textKey('Unsupported input extension: {ext}');
export const UNSUPPORTED_OUTPUT = textKey('Unsupported output format: {target}');

// A Word document is read whole for its properties only up to this size; a larger one keeps
// the title block of its title paragraphs.
const PROPERTIES_READ_LIMIT = 64 * 1024 * 1024;

// Readers that keep a document's pictures in Pandoc's media store rather than naming files.
const MEDIA_READERS = /^(docx|odt|epub|fb2|ipynb)\b/;
// The user's options that change how Pandoc reads, which the reading run of a two-run
// conversion takes.
const READER_FLAGS = ['--file-scope', '--strip-comments', '--preserve-tabs'];
const READER_VALUES = ['--tab-stop', '--default-image-extension', '--indented-code-classes', '--abbreviations', '--track-changes'];

const hasOption = (args: readonly string[], ...names: string[]) =>
  args.some((arg) => names.some((name) => arg === name || arg.startsWith(`${name}=`)));

let versionProbe: Promise<PandocVersion | undefined> | null = null;

/**
 * The local Pandoc's version, asked once per page: Debian's Pandoc predates some options the
 * routes write, and the route chooses their equivalents. A failed probe keeps the arguments.
 */
function pandocVersion(toolPath: string): Promise<PandocVersion | undefined> {
  versionProbe ??= callCommand('call_local_tool', { tool: 'pandoc', args: ['--version'], manualToolPath: toolPath, workingDir: null })
    .then((text) => parsePandocVersion(String(text)))
    .catch(() => {
      versionProbe = null;
      return undefined;
    });
  return versionProbe;
}

/** Forgets the probed version (tests). */
export function resetPandocVersionForTests(version?: PandocVersion): void {
  versionProbe = version ? Promise.resolve(version) : null;
}

const ABSENT_MARKS = ['enoent', 'not found', 'does not exist', 'no such file', 'os error 2'];

async function removeTemporary(path: string, recursive: boolean, onLog: LogCallback): Promise<void> {
  try {
    if (recursive) await fs.remove(path, { recursive: true });
    else await removeOwnedTempFile(path);
    onLog(`Cleaned up Pandoc temporary ${recursive ? 'directory' : 'file'}: ${path}`);
  } catch (error) {
    const text = failureText(error);
    if (ABSENT_MARKS.some((mark) => text.toLowerCase().includes(mark))) onLog(`Pandoc temporary path was already absent: ${path}`);
    else onLog(`Warning: Could not clean up Pandoc temporary file ${path}: ${text}`);
  }
}

export type PandocRequest = Pick<RouteContext, 'file' | 'target' | 'onLog'> & {
  args: readonly string[];
  /** Draws a picture as PNG (tests give their own). */
  decode?: ImageDecoder;
};

// Pandoc's FB2 writer keeps only PNG and JPEG pictures and drops any other without a word: the
// other pictures a web page embeds (GIF, WebP, BMP, SVG) go to it drawn as PNG by the web view.
// The page is rewritten in the temporary folder, so only a page that links to no file of its
// folder (an image's page, a mail's) is rewritten.
const FB2_KEEPS = /^image\/(png|jpe?g)$/i;
async function pageWithFb2Pictures(page: string, decode: ImageDecoder): Promise<string | undefined> {
  if (/\ssrc\s*=\s*(?!["']?data:)/i.test(page)) return undefined;
  const embedded = [...page.matchAll(/data:(image\/[\w.+-]+);base64,([A-Za-z0-9+/=]+)/g)].filter(([, type]) => !FB2_KEEPS.test(type!));
  if (embedded.length === 0) return undefined;
  let out = '';
  let from = 0;
  for (const match of embedded) {
    const bytes = Uint8Array.from(atob(match[2]!), (c) => c.charCodeAt(0));
    const png = await decode(bytes, match[1]!);
    out += `${page.slice(from, match.index)}data:image/png;base64,${await base64Of(png)}`;
    from = match.index! + match[0].length;
  }
  return out + page.slice(from);
}

// Targets whose standalone form starts with the document's title block.
const TITLE_BLOCK_TARGETS = new Set(['md', 'markdown', 'txt', 'plain']);

/** Converts one document with the local Pandoc; a document with extracted media answers a bundle. */
export async function pandocLocal(request: PandocRequest): Promise<FileResult | ConversionResult[]> {
  const { file, onLog } = request;
  const { target } = request;
  const source = file.format;
  const outputExtension = target === 'epub2' || target === 'epub3' ? 'epub' : target;
  const filename = `${fileStem(file.name)}.${outputExtension}`;
  const strategy = pandocMediaStrategy(target);
  const temporary: string[] = [];
  let output: string | undefined;
  let anchor: string | undefined;
  let mediaFolder: string | undefined;
  let sidecars: FileResult[] = [];
  let succeeded = false;
  let unlisten: Unlisten | undefined;
  try {
    let inputFormat = formatMap[source];
    if (!inputFormat) throw new EngineError(UNSUPPORTED_INPUT, { ext: source });
    // Pandoc's OPML and FB2 writers keep only what lies in a heading's section: a heading inside
    // a <div> (as a mail's page holds its subject) would end its section with the div, and the
    // rest of the page would be lost. Read without divs, the heading owns what follows it.
    if (inputFormat === 'html' && (target === 'opml' || target === 'fb2')) inputFormat = 'html-native_divs';
    let outputFormat = formatMap[target];
    if (!outputFormat) throw new EngineError(UNSUPPORTED_OUTPUT, { target });
    const taken = takeMarkdownSyntax(normalizePandocArgs(request.args, onLog));
    let user = taken.args;
    if (target === 'md' || target === 'markdown') outputFormat = markdownOutputFormat(taken.syntax);
    onLog(`Local Pandoc: converting ${file.name} -> ${filename}`);

    // A staged copy holds the bytes unchanged whatever the format: Pandoc decodes its input
    // itself, and a binary document (odt, epub) re-encoded as text would be destroyed.
    const onDisk = await sourceOnDisk(file, onLog);
    let input = onDisk.path;
    if (onDisk.staged) temporary.push(input);
    if (inputFormat === 'rtf' || inputFormat === 'fb2') {
      const mended = await (inputFormat === 'rtf' ? rtfReadableFields(input, onLog) : fb2Readable(input, outputExtension === 'epub', onLog));
      if (mended !== undefined) {
        input = mended;
        temporary.push(input);
      }
    }
    if (target === 'fb2' && inputFormat.startsWith('html')) {
      const page = await pageWithFb2Pictures(new TextDecoder().decode(await fs.readFile(input)), request.decode ?? decodeWithWebView);
      if (page !== undefined) {
        input = await writeOwnedTempFile(new TextEncoder().encode(page), 'html');
        temporary.push(input);
        onLog('Drew the page’s GIF, WebP, BMP and SVG pictures as PNG, the pictures FB2 keeps');
      }
    }
    output = await writeOwnedTempFile(new Uint8Array(), outputExtension);
    onLog(`Created temporary output file: ${output}`);

    const extra: string[] = [];
    // A DOCX holds its pictures; an earlier step's document names the copies of its pictures
    // beside it, which last only as long as the conversion: either way the output gets them as
    // sidecars or embedded, as its format keeps pictures.
    if (inputFormat === 'docx' || file.withMedia === true) {
      if (hasOption(user, '--extract-media')) {
        user = user.filter(
          (arg, i) =>
            !(arg === '--extract-media' || arg.startsWith('--extract-media=') || (user[i - 1] === '--extract-media' && !arg.startsWith('-'))),
        );
        onLog('Using an isolated temporary directory instead of the requested Pandoc extract-media path');
      }
      // A slide show that links its scripts gets its pictures from the media folder as data URLs.
      const linksScripts = strategy === 'embed' && slideShowsLinkingTheirScripts.has(target) && !hasOption(user, '--embed-resources');
      if (strategy === 'sidecar' || linksScripts) {
        anchor = await writeOwnedTempFile(new Uint8Array(), 'pandoc-media-anchor');
        mediaFolder = `${anchor}.d`;
        extra.push(`--extract-media=${mediaFolder}`);
      }
      if (strategy === 'embed') {
        if (!hasOption(user, '--standalone', '-s')) extra.push('--standalone');
        if (!hasOption(user, '--embed-resources') && !linksScripts) extra.push('--embed-resources');
      }
      if (inputFormat === 'docx' && !hasOption(user, '--wrap')) extra.push('--wrap=preserve');
    }
    // A Markdown target keeps a Word document's title block (title, subtitle, authors, date,
    // abstract) as its metadata header, a plain text its title lines: from the title
    // paragraphs, else the core properties.
    if (inputFormat === 'docx' && TITLE_BLOCK_TARGETS.has(target)) {
      if (!hasOption(user, '--standalone', '-s')) extra.push('--standalone');
      const read = async (): Promise<TitleBlock> =>
        (await fs.stat(input)).size <= PROPERTIES_READ_LIMIT ? docxTitleBlock(await fs.readFile(input)) : {};
      const block = await read().catch((error: unknown): TitleBlock => {
        onLog(`The document's properties could not be read: ${failureText(error)}`);
        return {};
      });
      if (Object.keys(block).length > 0) {
        const defaults = await writeOwnedTempFile(new TextEncoder().encode(JSON.stringify(block)), 'json');
        temporary.push(defaults);
        extra.push(`--metadata-file=${defaults}`);
        onLog(`Title block from the document's properties: ${Object.keys(block).join(', ')}`);
      }
    }
    // Pandoc names an untitled web page or slide show after the file it reads: a staged copy or
    // an earlier step's output would lend it a temporary name, so the document's own is given.
    // A title in the document still shows on its first page or slide.
    const stem = fileStem(file.name);
    if (strategy === 'embed' && fileStem(baseName(input)) !== stem && !hasOption(user, '--metadata', '-M'))
      extra.push(`--metadata=pagetitle:${stem}`);
    if (alwaysStandalone.has(target) && !hasOption(user, '--standalone', '-s') && !extra.includes('--standalone')) extra.push('--standalone');
    if (source === 'epub' && target === 'pdf') {
      if (!hasOption(user, '--pdf-engine')) user.push('--pdf-engine=pdflatex');
      if (!hasOption(user, '--split-level')) user.push('--split-level=1');
      outputFormat = 'latex';
    }
    const filter = outputFormat === 'opml' ? opmlOutlineFilter(stem) : outputExtension === 'pdf' && typesetsLatex(user) ? LATEX_MARKS_FILTER : null;
    if (filter !== null) {
      const path = await writeOwnedTempFile(new TextEncoder().encode(filter), 'lua');
      temporary.push(path);
      extra.push(`--lua-filter=${path}`);
    }
    // A notebook would not be made at all over one missing picture: it keeps the description.
    if (outputFormat === 'ipynb' && !hasOption(user, '--resource-path')) {
      const path = await writeOwnedTempFile(new TextEncoder().encode(NOTEBOOK_PICTURES_FILTER), 'lua');
      temporary.push(path);
      extra.push(`--lua-filter=${path}`);
      onLog('A picture whose file is missing is written into the notebook as its description');
    }
    onLog(`Using inputFormat="${inputFormat}" outputFormat="${outputFormat}"`);

    const toolPath = await manualToolPath('pandoc_install_location');
    const version = await pandocVersion(toolPath);
    const slash = Math.max(input.lastIndexOf('/'), input.lastIndexOf('\\'));
    const workingDir = slash > 0 ? parentFolder(input.replaceAll('\\', '/')) : null;
    // Set once a mended copy of the input is read instead of the input itself.
    let copy: string | undefined;
    const run = (list: string[]) => {
      const read = copy === undefined ? list : list.map((arg) => (arg === literalPathArg(input) ? literalPathArg(copy!) : arg));
      return invokeForConversion('call_local_tool', { tool: 'pandoc', args: read, manualToolPath: toolPath, workingDir });
    };
    const ownedBytes = async (bytes: Uint8Array, extension: string) => {
      const path = await writeOwnedTempFile(bytes, extension);
      temporary.push(path);
      return path;
    };
    const ownedText = (text: string, extension: string) => ownedBytes(new TextEncoder().encode(text), extension);
    // For a Word output Pandoc reads every picture a document names before any filter runs (a
    // picture outside its folder could not be opened, and the run would stop): a document that
    // names its pictures as files is read into Pandoc's own form first, where the picture rules
    // have left only its own pictures, and the Word document is written from that.
    let reading = [literalPathArg(input), '-f', inputFormat];
    if (outputFormat === 'docx' && !MEDIA_READERS.test(inputFormat)) {
      const form = await ownedText('', 'json');
      const readerOptions = user.filter((arg) => READER_FLAGS.includes(arg) || READER_VALUES.some((name) => arg.startsWith(`${name}=`)));
      onLog('Reading the document into Pandoc’s own form first, so that only its own pictures are read');
      await run(adaptToPandocVersion([...reading, '-t', 'json', ...readerOptions, '-o', form], version));
      throwIfConversionCancelled();
      reading = [literalPathArg(form), '-f', 'json'];
    }
    const args = adaptToPandocVersion([...reading, '-t', outputFormat, ...extra, ...user, '-o', output], version);
    onLog(`Local Pandoc arguments: ${args.join(' ')}`);
    onLog(`Working directory: ${workingDir ?? ''}`);
    const withoutRawTex = async () => {
      onLog('Raw TeX of the document is left out of the LuaLaTeX run, whose Lua could reach any file');
      return ownedText(WITHOUT_RAW_TEX_FILTER, 'lua');
    };
    // An EPUB Pandoc refused over a chapter its manifest names with a fragment is read again from
    // a copy that names the file alone.
    const mendedBook = async (): Promise<string | undefined> => {
      await assertFileWithinMemoryLimit({ path: file.path || input, size: file.size });
      const book = await epubWithoutManifestFragments(await fs.readFile(input));
      if (book === undefined) return undefined;
      onLog('The book’s manifest names chapters with fragments; reading a copy that names their files');
      return ownedBytes(book, 'epub');
    };
    const runMending = async (list: string[]) => {
      try {
        return await run(list);
      } catch (error) {
        throwIfConversionCancelled();
        if (copy !== undefined || !refusedForFragments(source, failureText(error))) throw error;
        copy = await mendedBook();
        if (copy === undefined) throw error;
        return run(list);
      }
    };
    // LuaLaTeX with the fonts of this computer: for a document pdflatex could not set, and at
    // once for one written in scripts that need their own setup.
    const unicodeRun = async (scripts: readonly Script[]) => {
      const header = await ownedText(UNICODE_PDF_HEADER + (scripts.length > 0 ? scriptsHeader(scripts) : ''), 'tex');
      const filter = await withoutRawTex();
      // The characters no font has are named on Pandoc's error output, which reaches the log.
      unlisten ??= await listen<unknown>('ffmpeg-log', (event) => {
        const line = String(event.payload);
        if (line.includes('Missing character:')) onLog(line);
      });
      let list = unicodeEngineArgs(args, header, filter);
      if (scripts.length > 0) list = scriptArgs(list, filter, await ownedText(RIGHT_TO_LEFT_FILTER, 'lua'));
      onLog(`Local Pandoc arguments: ${list.join(' ')}`);
      return runMending(list);
    };
    const pdfThroughLatex = outputExtension === 'pdf' && typesetsLatex(user) && !choosesOwnEngine(user);
    const scripts = pdfThroughLatex ? await scriptsOfInput(input, inputFormat) : [];
    let answer: unknown;
    if (scripts.length > 0) {
      onLog(
        `The document is written in ${scripts.join(', ')}; typesetting it with LuaLaTeX, each script in its own direction and with a font that has it`,
      );
      answer = await unicodeRun(scripts);
    } else {
      try {
        answer = await runMending(outputExtension === 'pdf' && runsLuaTex(args) ? [`--lua-filter=${await withoutRawTex()}`, ...args] : args);
      } catch (error) {
        throwIfConversionCancelled();
        if (outputExtension !== 'pdf' || choosesOwnEngine(user) || !cannotSetCharacters(failureText(error))) throw error;
        onLog('pdflatex cannot set some characters of this document; typesetting it with LuaLaTeX and the fonts of this computer');
        answer = await unicodeRun([]);
      }
    }
    throwIfConversionCancelled();
    onLog('Local Pandoc process returned successfully');
    if (outputFormat === 'opml' && !hasOutlineEntry(new TextDecoder().decode(await fs.readFile(output)))) throw new EngineError(OPML_EMPTY);

    if (mediaFolder && strategy === 'embed') await embedPandocMedia(output, mediaFolder, onLog);
    else if (mediaFolder) {
      const made = await createPandocSidecars(output, mediaFolder, fileStem(file.name), onLog, { primaryFilename: filename, selectedFormat: target });
      sidecars = made.auxiliaryArtifacts;
    }
    const text = typeof answer === 'string' ? answer : '';
    onLog(text.trim() === '' ? 'Local Pandoc finished successfully' : text);
    succeeded = true;
    if (sidecars.length === 0) return { tempFilePath: output, filename };
    return [{ tempFilePath: output, filename, bundleKind: BUNDLE_KIND, artifactRole: 'primary', auxiliary: false, role: 'primary' }, ...sidecars];
  } catch (error) {
    throwIfConversionCancelled();
    if (isCancellation(error) || (error instanceof EngineError && error.source === OPML_EMPTY)) throw error;
    const message = failureText(error);
    if (/^error calling pandoc:/i.test(message)) throw new EngineError(PANDOC_REQUIRED);
    onLog(`Pandoc conversion failed: ${message}`);
    const exited = /pandoc exited with code -?\d+: /.exec(message);
    const detail = exited ? message.slice(exited.index + exited[0].length) : message;
    throw new EngineError(PANDOC_FAILED, { detail: outputExtension === 'pdf' ? latexFailureDetail(detail) : detail }, error);
  } finally {
    unlisten?.();
    const files = [...temporary, ...(succeeded ? [] : [output, ...sidecars.map((s) => s.tempFilePath)])].filter((p): p is string => !!p);
    for (const path of files) await removeTemporary(path, false, onLog);
    if (mediaFolder) await removeTemporary(mediaFolder, true, onLog);
    if (anchor) await removeTemporary(anchor, false, onLog);
  }
}

// Documents whose text is read for the scripts it is written in: the text formats, up to a size
// that any document of words stays under (a larger one goes the usual way).
const ZIPPED_INPUTS: ReadonlySet<string> = new Set(['docx', 'odt', 'epub', 'pptx', 'xlsx', 'ods']);
const SCRIPT_READ_LIMIT = 16 * 1024 * 1024;

async function scriptsOfInput(path: string, inputFormat: string): Promise<Script[]> {
  if (ZIPPED_INPUTS.has(inputFormat.split(/[+-]/)[0]!)) return [];
  try {
    if ((await fs.stat(path)).size > SCRIPT_READ_LIMIT) return [];
    return scriptsOf(new TextDecoder().decode(await fs.readFile(path)));
  } catch {
    return [];
  }
}

// RTF and FB2 are read whole for their mending up to this size; a larger one (pictures make
// them large) is read by Pandoc as it is.
const MENDING_READ_LIMIT = 64 * 1024 * 1024;

/** A copy of the RTF whose fields and Unicode characters Pandoc reads whole; undefined when none needs it. */
async function rtfReadableFields(path: string, onLog: LogCallback): Promise<string | undefined> {
  if ((await fs.stat(path)).size > MENDING_READ_LIMIT) {
    onLog('The RTF document is too large to have its fields read; its links and references may lose their words');
    return undefined;
  }
  const text = bytesAsText(await fs.readFile(path));
  const withFields = rtfWithFieldResults(text);
  if (withFields !== undefined) onLog('The RTF document shows links, references or numbers through fields; reading a copy that keeps their words');
  const withStandIns = rtfWithEscapedStandIns(withFields ?? text);
  if (withStandIns !== undefined)
    onLog('The RTF document gives its Unicode characters plain stand-ins; reading a copy that keeps the letter after each');
  const mended = withStandIns ?? withFields;
  return mended === undefined ? undefined : writeOwnedTempFile(textAsBytes(mended), 'rtf');
}

// The mending changes only ASCII markup, so a document is read byte for byte, each byte as the
// character of the same number, and written back so: its own encoding (an FB2 book's may be
// windows-1251, an RTF's is its code page) is kept whatever it is.
function bytesAsText(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return text;
}
const textAsBytes = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));

/** A copy of the FB2 book that Pandoc reads whole; undefined when the book needs none. */
async function fb2Readable(path: string, forEpub: boolean, onLog: LogCallback): Promise<string | undefined> {
  if ((await fs.stat(path)).size > MENDING_READ_LIMIT) return undefined;
  const bytes = await fs.readFile(path);
  // A book in UTF-16 has no ASCII markup to mend byte for byte.
  if ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff)) return undefined;
  const mended = fb2Mended(bytesAsText(bytes), forEpub);
  if (mended === undefined) return undefined;
  onLog('The book uses entities it never defines or writes text outside its sections; reading a copy that keeps it all');
  return writeOwnedTempFile(textAsBytes(mended), 'fb2');
}

/** The route entry the dispatcher calls, for Pandoc and for Markdown to PDF. */
export function pandocRoute(context: RouteContext): Promise<FileResult | ConversionResult[]> {
  return pandocLocal(context);
}
