// Tools overview records for tests: a missing, installable tool unless told otherwise.
import type { ToolStatus, ToolsOverview } from '../shell/toolRecords';

export function row(id: string, over: Partial<ToolStatus> = {}): ToolStatus {
  return {
    id,
    name: id,
    installed: false,
    detected: null,
    bundleVersion: '1',
    downloadSize: 10,
    license: null,
    homepage: null,
    origin: null,
    installable: true,
    updateAvailable: false,
    notes: '',
    severity: '',
    ...over,
  };
}

export function overview(rows: ToolStatus[]): ToolsOverview {
  return {
    platform: 'linux_x86_64',
    bundle: 'b',
    bundleError: null,
    releaseUrl: null,
    sourcesUrl: null,
    tools: rows,
    install: { running: false, queue: [], overallPercent: 0, completed: [], failed: [] },
  };
}

/** An installed tool, found in `source`. */
export const installed = (source: string) => ({ installed: true, detected: { path: '/p', version: 'v', source } });
