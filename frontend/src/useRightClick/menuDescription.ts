import { displayText } from '../catalogue/formatNames';
import { recommendTargets } from '../catalogue/recommend';
import type { FormatId } from '../catalogue/types';
import { compressibleFormats, quickEditFormats } from '../compression/presets';
import { textKey } from '../i18n/translate';
import { settingsStore } from '../shell/preferences';
import { callCommand, type CommandCall, type ShellMenuStatus } from '../shell/commands';
import { fetchInstalledTools, userOs } from '../tools/installedTools';
import { conversionTools } from '../tools/stepTools';
import { isKnownTool, toolDisplayNames, type RouteTool } from '../tools/toolIds';
import { availableTools } from '../tools/toolAvailability';
import type { ToolRoute } from '../tools/toolRoutes';

// What the file manager's right-click menu offers, decided here from the conversion routes
// and the tools at hand; the native side writes the verbs from this description.

/** The English source texts of the menu's labels ("{tool}" stays for the native side). */
export const MENU_LABEL_TEXTS = {
  convertTo: textKey('Convert to'),
  compress: textKey('Compress'),
  crop: textKey('Crop'),
  trim: textKey('Trim'),
  open: textKey('Open in Vextrel…'),
  balanced: textKey('Balanced (recommended)'),
  smallest: textKey('Smallest file'),
  adjust: textKey('Adjust…'),
  needs: textKey('needs {tool}'),
} as const;

export type MenuLabels = { readonly [K in keyof typeof MENU_LABEL_TEXTS]: string };

/** A target format and the tools it still lacks ("" when nothing is missing). */
export type MenuTarget = [format: string, missing: string];

export interface ShellMenuDescription {
  version: 1;
  labels: MenuLabels;
  popular: Record<string, string[]>;
  targets: Record<string, MenuTarget[]>;
  compress: string[];
  compressEnabled: boolean;
  crop: string[];
  trim: string[];
  /** Each target's caption, as the format picker names it. */
  formatLabels: Record<string, string>;
}

export interface MenuVisibility {
  convert: boolean;
  compress: boolean;
  trim: boolean;
  crop: boolean;
}

export const VISIBILITY_KEY = 'right_click_visibility';

export interface BuildOptions {
  labels: MenuLabels;
  /** Every conversion with its tools (`toolRoutes()`). */
  routes: readonly ToolRoute[];
  installedTools?: readonly string[];
  platform?: string;
  favorites?: readonly FormatId[];
  compressEnabled?: boolean;
}

export function buildShellMenu({
  labels,
  routes,
  installedTools = [],
  platform = '',
  favorites = [],
  compressEnabled = true,
}: BuildOptions): ShellMenuDescription {
  const available = availableTools(installedTools, platform);
  const reachable = (tool: RouteTool) => available.has(tool) || isKnownTool(tool);
  const targets: Record<string, MenuTarget[]> = {};
  for (const route of routes) {
    if (!route.tools.every(reachable)) continue;
    // In the route entry's own order of its tools.
    const missing = route.tools.filter((tool) => !available.has(tool)).map((tool) => (isKnownTool(tool) ? toolDisplayNames[tool] : tool));
    (targets[route.from] ??= []).push([route.to, missing.join(' + ')]);
  }
  const popular: Record<string, string[]> = {};
  for (const [source, list] of Object.entries(targets)) {
    list.sort((a, b) => a[0].localeCompare(b[0]));
    popular[source] = recommendTargets(
      [source],
      list.map(([format]) => format),
      { favorites, limit: 8 },
    );
  }
  const usable = (format: string) => (conversionTools(format, format)?.tools ?? []).every(reachable);
  const formatLabels: Record<string, string> = {};
  for (const list of Object.values(targets)) for (const [format] of list) formatLabels[format] = displayText(format);
  return {
    version: 1,
    labels,
    popular,
    targets,
    compress: compressibleFormats().filter(usable),
    compressEnabled,
    crop: quickEditFormats('crop').filter(usable),
    trim: quickEditFormats('trim').filter(usable),
    formatLabels,
  };
}

/** Each of the four is shown unless stored as false; anything else is dropped. */
export function normalizeMenuVisibility(stored: unknown): MenuVisibility {
  const value = stored !== null && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  return {
    convert: value.convert !== false,
    compress: value.compress !== false,
    trim: value.trim !== false,
    crop: value.crop !== false,
  };
}

export function applyMenuVisibility(menu: ShellMenuDescription, stored: unknown): ShellMenuDescription {
  const shown = normalizeMenuVisibility(stored);
  return {
    ...menu,
    targets: shown.convert ? menu.targets : Object.fromEntries(Object.keys(menu.targets).map((source) => [source, []])),
    popular: shown.convert ? menu.popular : {},
    compress: shown.compress ? menu.compress : [],
    compressEnabled: shown.compress ? menu.compressEnabled : false,
    trim: shown.trim ? menu.trim : [],
    crop: shown.crop ? menu.crop : [],
  };
}

export async function loadShellMenu(labels: MenuLabels, unfiltered = false, call: CommandCall = callCommand): Promise<ShellMenuDescription> {
  // The route table loads with the first menu, not with the window that sends it.
  const [installedTools, platform, { toolRoutes }] = await Promise.all([
    fetchInstalledTools(false, call),
    userOs(call),
    import('../tools/toolRoutes'),
  ]);
  const menu = buildShellMenu({ labels, routes: toolRoutes(), installedTools, platform });
  if (unfiltered) return menu;
  return applyMenuVisibility(menu, await settingsStore().get(VISIBILITY_KEY));
}

/** Registers the menu the stored visibility asks for and answers the native status. */
export async function sendShellMenu(labels: MenuLabels, interactive = false, call: CommandCall = callCommand): Promise<ShellMenuStatus> {
  const menu = await loadShellMenu(labels, false, call);
  return call('ensure_shell_menu', { menu, interactive });
}
