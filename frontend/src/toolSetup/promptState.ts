import type { KnownTool } from '../tools/toolIds';
import type { ToolsOverview } from '../shell/toolRecords';

export interface PromptState {
  allInstalled: boolean;
  /** Missing and offered for this computer. */
  installable: KnownTool[];
  /** Missing and not offered: only a manual install helps. */
  blocked: KnownTool[];
  downloadSize: number;
}

/** What the missing-tools prompt offers for these tools, from the overview (none yet: nothing). */
export function promptState(needed: readonly KnownTool[], overview: ToolsOverview | null): PromptState {
  const row = (id: string) => overview?.tools.find((tool) => tool.id === id);
  const missing = needed.filter((id) => !row(id)?.installed);
  const installable = missing.filter((id) => row(id)?.installable);
  return {
    allInstalled: !!overview && missing.length === 0,
    installable,
    blocked: overview ? missing.filter((id) => !row(id)?.installable) : [],
    downloadSize: installable.reduce((sum, id) => sum + (row(id)?.downloadSize ?? 0), 0),
  };
}
