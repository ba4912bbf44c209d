// A Pandoc document with its media files, as one unit: which conversions answer one, its
// checked descriptor, and saving it into a folder without replacing anything already there.
import type { TargetFormat } from '../../../catalogue/targetFormat';
import { textKey } from '../../../i18n/translate';
import { fileStem, joinPath } from '../../../paths/paths';
import { findConversionPath } from '../../../planner/pathSearch';
import { fs } from '../../../shell/components';
import { EngineError } from '../../errors';
import { memoryResultBytes } from '../../tempFiles';
import { isFileResult, isMemoryResult, type BundleOutput, type ConversionResult, type EngineFile, type SavedOutputs } from '../../types';
import { pandocMediaStrategy } from './options';
import { BUNDLE_KIND, safeNamePart } from './sidecars';

export const NO_BUNDLE_FILES = textKey('Pandoc resource output did not contain any files');
export const INVALID_BUNDLE_FILES = textKey('Invalid Pandoc output files');
export const FOREIGN_RESOURCE = textKey('Pandoc output contains a resource for a different document');
export const UNSAFE_NAME = textKey('Unsafe Pandoc output filename: {name}');
export const DUPLICATE_NAME = textKey('Duplicate Pandoc output filename: {name}');
export const NOT_A_BUNDLE = textKey('Expected a Pandoc document and its resources');
export const NO_FOLDER = textKey('A destination folder is required for the Pandoc output files');
export const URL_UNREADABLE = textKey('Could not read Pandoc output URL ({status})');
export const NO_CONTENT = textKey('Pandoc output file {name} has no readable content');
export const NO_COLLISION_FOLDER = textKey('Could not allocate a destination folder for {name}');

export const DOWNLOAD_KIND = 'pandoc-resource-bundle-download';
const COLLISION_TRIES = 9999;

export interface BundleDescriptor {
  downloadKind: typeof DOWNLOAD_KIND;
  filename: string;
  artifacts: ConversionResult[];
}

/** Whether converting `file` to `target` answers a document with its media sidecars. */
export function expectsPandocBundle(file: EngineFile, t: TargetFormat): boolean {
  if (pandocMediaStrategy(t) !== 'sidecar') return false;
  const source = file.format;
  if (source === 'docx') return true;
  const path = findConversionPath(source, t);
  const last = path?.[path.length - 1];
  return !!last && last.from === 'docx' && last.to === t;
}

export function isBundleDescriptor(value: unknown): value is BundleDescriptor {
  return (
    !!value &&
    typeof value === 'object' &&
    (value as BundleDescriptor).downloadKind === DOWNLOAD_KIND &&
    Array.isArray((value as BundleDescriptor).artifacts)
  );
}

function checkName(name: unknown): string {
  if (typeof name !== 'string' || name === '' || name === '.' || name === '..' || /[/\\\0]/.test(name)) {
    throw new EngineError(UNSAFE_NAME, { name: typeof name === 'string' && name !== '' ? name : '(missing)' });
  }
  return name;
}

type Member = ConversionResult & { artifactRole?: unknown; auxiliary?: unknown; role?: unknown; referencedBy?: unknown; bundleKind?: unknown };

/** The checked descriptor of a conversion's Pandoc results. */
export function pandocBundleDescriptor(results: unknown, defaultName: string): BundleDescriptor {
  const list = ([results] as unknown[]).flat(Infinity).filter((r) => r !== null && r !== undefined) as Member[];
  if (list.length === 0) throw new EngineError(NO_BUNDLE_FILES);
  let artifacts: Member[];
  if (list.length === 1) {
    const only = list[0]!;
    artifacts = [{ ...only, filename: only.filename || defaultName }];
  } else {
    const primaries = list.filter(
      (m) => m.bundleKind === BUNDLE_KIND && m.artifactRole === 'primary' && m.auxiliary === false && m.role === 'primary',
    );
    const rest = list.filter((m) => !primaries.includes(m));
    if (
      primaries.length !== 1 ||
      !rest.every((m) => m.bundleKind === BUNDLE_KIND && m.artifactRole === 'auxiliary' && m.auxiliary === true && m.role === 'resource')
    ) {
      throw new EngineError(INVALID_BUNDLE_FILES);
    }
    if (!rest.every((m) => m.referencedBy === primaries[0]!.filename)) throw new EngineError(FOREIGN_RESOURCE);
    artifacts = [primaries[0]!, ...rest];
  }
  const seen = new Set<string>();
  for (const artifact of artifacts) {
    const name = checkName(artifact.filename);
    if (seen.has(name.toLowerCase())) throw new EngineError(DUPLICATE_NAME, { name });
    seen.add(name.toLowerCase());
  }
  return { downloadKind: DOWNLOAD_KIND, filename: artifacts[0]!.filename, artifacts };
}

/** The file operations saving needs; the shell's file component by default. */
export interface BundleFileSystem {
  exists(path: string): Promise<boolean>;
  mkdir(path: string): Promise<unknown>;
  writeNew(path: string, bytes: Uint8Array): Promise<unknown>;
  remove(path: string, recursive: boolean): Promise<unknown>;
  readFile(path: string): Promise<Uint8Array>;
}

export const shellBundleFileSystem: BundleFileSystem = {
  exists: (path) => fs.exists(path),
  mkdir: (path) => fs.mkdir(path),
  writeNew: (path, bytes) => fs.writeFile(path, bytes, { createNew: true }),
  remove: (path, recursive) => fs.remove(path, { recursive }),
  readFile: (path) => fs.readFile(path),
};

export interface SavedBundle {
  destinationDirectory: string;
  savedPaths: string[];
  usedCollisionDirectory: boolean;
}

async function contentOf(artifact: ConversionResult, files: BundleFileSystem): Promise<Uint8Array> {
  let bytes: Uint8Array | undefined;
  if (isFileResult(artifact)) bytes = await files.readFile(artifact.tempFilePath);
  else if (isMemoryResult(artifact) || (artifact as { blob?: unknown }).blob instanceof Blob) {
    bytes = await memoryResultBytes(artifact as never, (status) => new EngineError(URL_UNREADABLE, { status }));
  }
  if (!bytes) throw new EngineError(NO_CONTENT, { name: artifact.filename });
  return bytes;
}

async function collisionFolder(folder: string, primary: string, files: BundleFileSystem): Promise<string> {
  const base = `${safeNamePart(fileStem(primary), 'converted')}-files`;
  for (let n = 1; n <= COLLISION_TRIES; n += 1) {
    const candidate = joinPath(folder, n === 1 ? base : `${base} (${n})`);
    if (await files.exists(candidate)) continue;
    try {
      await files.mkdir(candidate);
      return candidate;
    } catch (error) {
      // Someone made it meanwhile: take the next number; any other failure is final.
      if (!(await files.exists(candidate))) throw error;
    }
  }
  throw new EngineError(NO_COLLISION_FOLDER, { name: primary });
}

async function writeAll(folder: string, members: { name: string; bytes: Uint8Array }[], files: BundleFileSystem): Promise<string[]> {
  const written: string[] = [];
  try {
    for (const member of members) {
      const path = joinPath(folder, member.name);
      await files.writeNew(path, member.bytes);
      written.push(path);
    }
    return written;
  } catch (error) {
    for (const path of written.reverse()) await files.remove(path, false).catch(() => undefined);
    throw error;
  }
}

/** Saves every file of a bundle into `folder`, or into a fresh "<stem>-files" folder there when a name is taken. */
export async function savePandocBundle(
  descriptor: unknown,
  folder: string | null | undefined,
  files: BundleFileSystem = shellBundleFileSystem,
): Promise<SavedBundle> {
  if (!isBundleDescriptor(descriptor)) throw new EngineError(NOT_A_BUNDLE);
  if (!folder) throw new EngineError(NO_FOLDER);
  const members: { name: string; bytes: Uint8Array }[] = [];
  for (const artifact of descriptor.artifacts) members.push({ name: checkName(artifact.filename), bytes: await contentOf(artifact, files) });
  const intoCollisionFolder = async (): Promise<SavedBundle> => {
    const made = await collisionFolder(folder, descriptor.filename, files);
    try {
      return { destinationDirectory: made, savedPaths: await writeAll(made, members, files), usedCollisionDirectory: true };
    } catch (error) {
      await files.remove(made, true).catch(() => undefined);
      throw error;
    }
  };
  const taken = await Promise.all(members.map((m) => files.exists(joinPath(folder, m.name))));
  if (taken.some(Boolean)) return intoCollisionFolder();
  try {
    return { destinationDirectory: folder, savedPaths: await writeAll(folder, members, files), usedCollisionDirectory: false };
  } catch (error) {
    // Another program wrote one of the names meanwhile: the whole set goes to its own folder.
    const nowTaken = await Promise.all(members.map((m) => files.exists(joinPath(folder, m.name)).catch(() => false)));
    if (nowTaken.some(Boolean)) return intoCollisionFolder();
    throw error;
  }
}

/** A conversion's document and its media files saved into `folder` as one unit. */
export async function savePandocOutputs(output: BundleOutput, folder: string): Promise<SavedOutputs> {
  const saved = await savePandocBundle(pandocBundleDescriptor(output.artifacts, output.filename), folder);
  return { savedPaths: saved.savedPaths, folder: saved.destinationDirectory };
}
