/** The tools the program can install, in the order every list of them is given. */
export const knownTools = Object.freeze(['ffmpeg', 'magick', 'pandoc', 'libreoffice', 'tex'] as const);
export type KnownTool = (typeof knownTools)[number];

/** Tools that come with the operating system (macOS only), never installed by the program. */
export const macTools = Object.freeze(['iconutil', 'afconvert'] as const);
export type PlatformTool = (typeof macTools)[number];

/** Any tool a conversion route may need. */
export type RouteTool = KnownTool | PlatformTool;

export const toolDisplayNames: Readonly<Record<KnownTool, string>> = Object.freeze({
  ffmpeg: 'FFmpeg',
  magick: 'ImageMagick',
  pandoc: 'Pandoc',
  libreoffice: 'LibreOffice',
  tex: 'TeX',
});

export function isKnownTool(id: string): id is KnownTool {
  return (knownTools as readonly string[]).includes(id);
}

/** What a step or a conversion needs: `tools` are required, `soft` improve the result. */
export interface ToolRequirement {
  readonly tools: readonly RouteTool[];
  readonly soft: readonly RouteTool[];
}

export interface ConversionRequirement extends ToolRequirement {
  /** The number of steps of the conversion's path. */
  readonly steps: number;
}
