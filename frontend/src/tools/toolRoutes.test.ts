import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { buildToolRouteTable, serializeToolRouteTable } from './routeTableBuild';
import { conversionTools } from './stepTools';
import { availableTools, missingTools, platformTools } from './toolAvailability';
import { countAvailableRoutes, toolCoverage, toolRouteTable, toolRoutes } from './toolRoutes';

describe('tool-route table', () => {
  it('is what the catalogue and the tool rules generate (node scripts/gen-route-table.mjs)', () => {
    const committed = readFileSync(new URL('./toolRouteTable.json', import.meta.url), 'utf8');
    expect(committed).toBe(serializeToolRouteTable(buildToolRouteTable()));
  });

  it('holds the 25 groups, in order, with their pair counts', () => {
    const rows = toolRouteTable.routes.map(
      (group) => `${group.tools.join('+') || 'none'} | ${group.soft.join('+') || '-'} | ${group.pairs.split(' ').length}`,
    );
    expect(rows).toEqual([
      'none | - | 219',
      'afconvert | - | 14',
      'afconvert+ffmpeg | - | 55',
      'ffmpeg | - | 1730',
      'ffmpeg | magick | 22',
      'ffmpeg+iconutil | - | 25',
      'ffmpeg+libreoffice | - | 90',
      'ffmpeg+libreoffice | magick | 6',
      'ffmpeg+magick | - | 282',
      'ffmpeg+pandoc | - | 594',
      'ffmpeg+pandoc+tex | - | 46',
      'ffmpeg+pandoc+tex | magick | 4',
      'iconutil | - | 14',
      'iconutil+libreoffice | - | 3',
      'iconutil+magick | - | 12',
      'iconutil+pandoc+tex | - | 2',
      'libreoffice | - | 47',
      'libreoffice+magick | - | 34',
      'libreoffice+pandoc | - | 139',
      'libreoffice+pandoc+tex | - | 2',
      'magick | - | 250',
      'magick+pandoc | - | 528',
      'magick+pandoc+tex | - | 4',
      'pandoc | - | 2016',
      'pandoc+tex | - | 59',
    ]);
    expect(toolRouteTable.schema).toBe(1);
    for (const group of toolRouteTable.routes) {
      const items = group.pairs.split(' ');
      expect(items).toEqual([...items].sort());
    }
  });

  it('expands once into 6,197 distinct conversions between different formats', () => {
    const routes = toolRoutes();
    expect(toolRoutes()).toBe(routes);
    expect(routes).toHaveLength(6197);
    expect(new Set(routes.map((route) => `${route.from}>${route.to}`)).size).toBe(6197);
    expect(routes.some((route) => route.from === route.to)).toBe(false);
    expect(routes[0]).toEqual({ from: 'ass', to: 'cbt', tools: [], soft: [] });
    const { tools, soft } = conversionTools('mp3', 'mp4')!;
    expect(routes.find((route) => route.from === 'mp3' && route.to === 'mp4')).toEqual({ from: 'mp3', to: 'mp4', tools, soft });
  });
});

describe('tool coverage', () => {
  it('counts what this platform can convert', () => {
    expect(toolCoverage([], 'linux_x86_64')).toEqual({
      builtIn: 219,
      total: 219,
      possible: 6072,
      usedBy: { ffmpeg: 2774, magick: 1098, pandoc: 3392, libreoffice: 318, tex: 115 },
    });
    expect(toolCoverage(['ffmpeg', 'magick', 'pandoc', 'libreoffice', 'tex'], 'linux_x86_64').total).toBe(6072);
    expect(toolCoverage(['ffmpeg'], 'linux_x86_64').total).toBe(1971);
  });

  it('adds the macOS tools on a Mac', () => {
    expect(platformTools('macos_aarch64')).toEqual(['iconutil', 'afconvert']);
    expect(platformTools('linux_x86_64')).toEqual([]);
    expect(platformTools('')).toEqual([]);
    const mac = toolCoverage([], 'macos_x86_64');
    expect(mac.builtIn).toBe(219 + 14 + 14);
    expect(mac.possible).toBe(6197);
    expect(countAvailableRoutes(availableTools(['ffmpeg'], 'macos'))).toBe(219 + 14 + 14 + 55 + 1730 + 22 + 25);
  });

  it('names the required tools that are missing', () => {
    const available = availableTools(['ffmpeg'], 'linux_x86_64');
    expect(missingTools(conversionTools('docx', 'mp4'), available)).toEqual(['libreoffice']);
    expect(missingTools(conversionTools('png', 'jpg'), available)).toEqual([]);
    expect(missingTools(conversionTools('ico', 'icns'), available)).toEqual(['iconutil']);
    expect(missingTools(null, available)).toEqual([]);
  });
});
