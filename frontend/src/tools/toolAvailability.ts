// Which tools are at hand on a system and which a conversion still lacks. Kept apart from the
// route table, which a window loads only when it needs every route.
import { isKnownTool, macTools, type PlatformTool, type RouteTool, type ToolRequirement } from './toolIds';

/** The tools the operating system brings: the macOS ones on a Mac, none elsewhere. */
export function platformTools(os: string): PlatformTool[] {
  return os.startsWith('mac') ? [...macTools] : [];
}

export function availableTools(installed: Iterable<string>, os: string): Set<string> {
  return new Set([...installed, ...platformTools(os)]);
}

/** The required tools of a requirement that are not available (none without a requirement). */
export function missingTools(requirement: ToolRequirement | null | undefined, available: ReadonlySet<string>): RouteTool[] {
  return requirement ? requirement.tools.filter((tool) => !available.has(tool)) : [];
}

/**
 * Whether every required tool of a requirement can be had on this system: one the program
 * installs, or one the operating system brings. Conversions that fail this are not offered.
 */
export function toolsObtainable(requirement: ToolRequirement, os: string): boolean {
  const platform: ReadonlySet<string> = new Set(platformTools(os));
  return requirement.tools.every((tool) => isKnownTool(tool) || platform.has(tool));
}
