import { describe, expect, it } from 'vitest';
import { toolRoutes } from '../tools/toolRoutes';
import { buildShellMenu, MENU_LABEL_TEXTS, normalizeMenuVisibility } from './menuDescription';
import { previewFormats, previewRows } from './menuPreview';

const labels = { ...MENU_LABEL_TEXTS };

describe('menu preview', () => {
  it.each([
    [{}, ['Convert to', 'Compress', 'Trim', 'Crop']],
    [{ convert: false, trim: false }, ['Compress', 'Crop']],
    [{ convert: false, compress: false, trim: false, crop: false }, []],
  ])('visibility %j shows %j', (stored, rows) => {
    expect(previewRows(normalizeMenuVisibility(stored), labels).map((row) => row.label)).toEqual(rows);
  });

  it('lists at most four mp4 targets, popular first, without repeats', () => {
    const menu = buildShellMenu({ labels, routes: toolRoutes() });
    const formats = previewFormats(menu);
    expect(formats).toHaveLength(4);
    expect(formats).toEqual(menu.popular.mp4!.slice(0, 4).map((f) => f.toUpperCase()));
    expect(
      previewFormats({
        ...menu,
        popular: { mp4: ['gif'] },
        targets: {
          mp4: [
            ['gif', ''],
            ['avi', ''],
          ],
        },
      }),
    ).toEqual(['GIF', 'AVI']);
    expect(previewFormats(null)).toEqual([]);
  });
});
