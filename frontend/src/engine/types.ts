import type { TargetFormat } from '../catalogue/targetFormat';
import type { ConversionPath, FormatId } from '../catalogue/types';
import { extensionOf } from '../paths/paths';

/**
 * A file as a window holds it before it reaches the engine: a page file, or a record that names
 * a file on disk (by `originalPath`, a window's record; by `path`, a file of the engine's own).
 */
export interface SourceParts {
  readonly name: string;
  readonly path?: string | undefined;
  readonly originalPath?: string | undefined;
  readonly size?: number;
  readonly type?: string;
  readonly withMedia?: boolean;
  arrayBuffer?(): Promise<ArrayBuffer>;
  slice?(start?: number, end?: number): Blob;
  head?(length: number): Promise<ArrayBuffer>;
}

/**
 * The one value a source travels the engine as, made once at its door by `engineSource`: every
 * step and route reads its name, format and path from it.
 */
export interface EngineFile {
  readonly name: string;
  /** The format id, taken from the name once, when the value is made. */
  readonly format: FormatId;
  /** The file on disk this step reads: the user's file, or the intermediate a step before made. */
  readonly path?: string;
  readonly size?: number;
  readonly type?: string;
  /** A document staged beside the temporary copies of the pictures it names, for its next step. */
  readonly withMedia?: boolean;
  /** The whole file's bytes, when the page holds them or can read them. */
  arrayBuffer?(): Promise<ArrayBuffer>;
  /** The first `length` bytes of a file the page holds. */
  head?(length: number): Promise<ArrayBuffer>;
}

/**
 * The engine's value of a source: `path` is where it is on disk when the parts do not say, and
 * `name` the name it converts under (a batch's distinct name) when not its own.
 */
export function engineSource(parts: SourceParts, path?: string, name: string = parts.name): EngineFile {
  const onDisk = parts.originalPath || parts.path || path || undefined;
  const blob = typeof parts.slice === 'function' ? parts : undefined;
  const head = parts.head ? (length: number) => parts.head!(length) : blob ? (length: number) => blob.slice!(0, length).arrayBuffer() : undefined;
  return {
    name,
    format: extensionOf(name),
    ...(onDisk === undefined ? {} : { path: onDisk }),
    ...(parts.size === undefined ? {} : { size: parts.size }),
    ...(parts.type === undefined ? {} : { type: parts.type }),
    ...(parts.withMedia ? { withMedia: true } : {}),
    ...(parts.arrayBuffer ? { arrayBuffer: () => parts.arrayBuffer!() } : {}),
    ...(head ? { head } : {}),
  };
}

/** A result on disk: a converter-owned temporary file until committed, or the output itself. */
export interface FileResult {
  tempFilePath: string;
  filename: string;
  [extra: string]: unknown;
}

/** A result held in memory. */
export interface MemoryResult {
  url: string;
  filename: string;
  blob?: Blob;
  [extra: string]: unknown;
}

export type ConversionResult = FileResult | MemoryResult;
export type StepAnswer = ConversionResult | ConversionResult[];

export type LogCallback = (line: string) => void;

/** Passed on to the FFmpeg route and not used there. */
export interface FfmpegOptions {
  coreURL?: string | null;
  wasmURL?: string | null;
}

export type InstallCallback = ((tool: string) => unknown) | undefined;

/** One file to one target, as the dispatcher receives it. */
export interface StepRequest {
  file: EngineFile;
  target: TargetFormat;
  ffmpegOptions: FfmpegOptions;
  onLog: LogCallback;
  /** The user's argument list; copied before anything changes it. */
  args: readonly string[];
  /** True inside the application shell, where local tools and native commands exist. */
  local: boolean;
  installCallback?: InstallCallback;
  /** True for one step of a multi-step path: such a step is never planned into a path again. */
  isStep: boolean;
  /** Where the answer is committed; results stay where the converter put them without one. */
  outputPath?: string | undefined;
  /** Whether `outputPath` is a folder, when the batch asked once for all its files. */
  outputFolder?: Promise<boolean> | undefined;
}

/** A planned path of steps for one file; `stepArgs` gives each step its own arguments. */
export interface PathRequest extends Omit<StepRequest, 'target' | 'isStep'> {
  path: ConversionPath;
  stepArgs?: readonly (readonly string[])[];
}

export type StepConverter = (request: StepRequest) => Promise<StepAnswer>;

/** Everything a route receives for one step. */
export interface RouteContext {
  file: EngineFile;
  target: TargetFormat;
  ffmpegOptions: FfmpegOptions;
  onLog: LogCallback;
  args: string[];
  local: boolean;
  isStep: boolean;
}

export type Route = (context: RouteContext) => Promise<StepAnswer>;

export type JobOutcome =
  | { kind: 'single'; output: { tempFilePath: string; filename: string } | { url: string; filename: string } }
  | { kind: 'multiple'; output: ConversionResult[] }
  | { kind: 'bundle'; output: BundleOutput };

/** A document that came with its media files, saved as one unit: its output name and every file of it, the document first. */
export interface BundleOutput {
  filename: string;
  artifacts: ConversionResult[];
}

/** Where a conversion's outputs went: every file saved, and the folder that holds them when they went into one. */
export interface SavedOutputs {
  savedPaths: string[];
  folder: string | null;
}

export function isFileResult(value: unknown): value is FileResult {
  return !!value && typeof value === 'object' && typeof (value as FileResult).tempFilePath === 'string';
}

export function isMemoryResult(value: unknown): value is MemoryResult {
  return !!value && typeof value === 'object' && typeof (value as MemoryResult).url === 'string';
}
