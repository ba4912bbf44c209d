/** The native tool-installation records, as the commands and events carry them. */

export interface DetectedTool {
  path: string;
  version: string;
  /** "custom", "bundle", "managed" or "system". */
  source: string;
}

export interface InstallProgress {
  tool: string;
  index?: number;
  total?: number;
  phase: string;
  received: number;
  size: number;
  message: string;
  overallPercent: number;
}

export interface InstallFailure {
  tool: string;
  error: string;
}

export interface InstallQueueState {
  running: boolean;
  queue: string[];
  overallPercent: number;
  current?: InstallProgress | null;
  completed: string[];
  failed: InstallFailure[];
}

export interface ToolStatus {
  id: string;
  name: string;
  installed: boolean;
  detected: DetectedTool | null;
  bundleVersion: string | null;
  downloadSize: number | null;
  license: string | null;
  homepage: string | null;
  origin: string | null;
  installable: boolean;
  updateAvailable: boolean;
  notes: string;
  severity: string;
}

export interface ToolsOverview {
  platform: string;
  bundle: string | null;
  bundleError: string | null;
  releaseUrl: string | null;
  sourcesUrl: string | null;
  tools: ToolStatus[];
  install: InstallQueueState;
  /** False in a build that names no catalogue address: nothing can be downloaded. */
  bundleConfigured?: boolean;
  /** The system's package manager ("apt", "dnf", "pacman", "zypper"), when one was found. */
  packageManager?: string | null;
}

export interface DetectionProgress {
  pending: string[];
}
