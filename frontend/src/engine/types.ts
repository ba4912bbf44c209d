import type { TargetFormat } from '../catalogue/targetFormat';
import type { ConversionPath, FormatId } from '../catalogue/types';

/** A source file: a web file object, or inside the shell a record that names a file on disk. */
export interface EngineFile {
  readonly name: string;
  readonly path?: string;
  readonly originalPath?: string;
  readonly size?: number;
  readonly type?: string;
  /** A document staged beside the temporary copies of the pictures it names, for its next step. */
  readonly withMedia?: boolean;
  arrayBuffer?(): Promise<ArrayBuffer>;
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
  /** The source's path on disk when known. */
  originalFilePath?: string | undefined;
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
  source: FormatId;
  target: TargetFormat;
  ffmpegOptions: FfmpegOptions;
  onLog: LogCallback;
  args: string[];
  local: boolean;
  originalFilePath: string | undefined;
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

/** The source path on disk a file record carries, if any. */
export function filePathOf(file: EngineFile, originalFilePath?: string): string | undefined {
  return file.originalPath || file.path || originalFilePath || undefined;
}
