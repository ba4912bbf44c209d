import { describe, expect, it } from 'vitest';
import { canUpdateTool, categoryTools, planToolSetup, primaryLabel, progressLine, toolSetupCategories, type CategoryId } from './plan';
import { promptState } from './promptState';
import { installed, overview, row } from '../testing/toolsOverview';

describe('tool setup categories', () => {
  it('need the tools of their sample conversions', () => {
    const needs = Object.fromEntries(toolSetupCategories.map((c) => [c.id, categoryTools(c)]));
    expect(needs.video).toContain('ffmpeg');
    expect(needs.audio).toContain('ffmpeg');
    expect(needs.documents).toContain('pandoc');
    expect(needs.office).toContain('libreoffice');
    expect(needs.createpdf).toEqual(['pandoc', 'tex']);
    expect(needs.photos).toContain('magick');
    expect(toolSetupCategories.map((c) => c.id)).toEqual([
      'photos',
      'video',
      'audio',
      'documents',
      'office',
      'createpdf',
      'pdfs',
      'subtitles',
      'comics',
    ]);
  });
});

describe('planToolSetup', () => {
  const all = new Set(toolSetupCategories.map((c) => c.id));

  it('queues missing installable tools in id order, blocks the rest, and sums known sizes', () => {
    const view = overview([
      row('ffmpeg', { downloadSize: 30 }),
      row('magick', installed('system')),
      row('pandoc', { downloadSize: null }),
      row('libreoffice', { installable: false }),
      row('tex'),
    ]);
    const plan = planToolSetup(new Set<CategoryId>(['documents', 'video', 'office']), view, new Set());
    expect(plan.available).toEqual(['magick']);
    expect(plan.missing).toEqual(['ffmpeg', 'pandoc', 'libreoffice']);
    expect(plan.queued).toEqual(['ffmpeg', 'pandoc']);
    expect(plan.blocked).toEqual(['libreoffice']);
    expect(plan.downloadSize).toBe(30);
    expect(plan.sizeKnown).toBe(false);
    expect(plan.states.photos).toEqual({ checked: false, supported: false });
  });

  it('counts a category supported only once its tools are all there, and updates only managed copies', () => {
    const every = overview(['ffmpeg', 'magick', 'pandoc', 'libreoffice', 'tex'].map((id) => row(id, installed('system'))));
    const plan = planToolSetup(all, every, new Set(['ffmpeg']));
    expect(Object.values(plan.states).every((s) => s.supported)).toBe(true);
    expect(plan.queued).toEqual([]);
    expect(plan.total).toBe(plan.baseline);

    const updatable = row('ffmpeg', { ...installed('bundle'), updateAvailable: true });
    expect(canUpdateTool(updatable)).toBe(true);
    expect(canUpdateTool({ ...updatable, detected: { path: '/p', version: 'v', source: 'system' } })).toBe(false);
    expect(canUpdateTool({ ...updatable, installable: false })).toBe(false);
    expect(planToolSetup(new Set(), overview([updatable]), new Set(['ffmpeg'])).queued).toEqual(['ffmpeg']);
    expect(planToolSetup(new Set(), overview([updatable]), new Set()).queued).toEqual([]);
  });

  it('has nothing supported before the overview arrives', () => {
    const plan = planToolSetup(all, null, new Set());
    expect(Object.values(plan.states).some((s) => s.supported)).toBe(false);
    expect(plan.queued).toEqual([]);
  });
});

describe('progressLine', () => {
  const base = { tool: 'ffmpeg', received: 0, size: 0, message: '', overallPercent: 0 };
  it.each([
    [{ phase: 'downloading', received: 50, size: 200 }, 'Downloading… {percent}%', 25],
    [{ phase: 'downloading', received: 300, size: 200 }, 'Downloading… {percent}%', 100],
    [{ phase: 'downloading' }, 'Downloading…', 'busy'],
    [{ phase: 'verifying' }, 'Checking the download…', 'busy'],
    [{ phase: 'installing' }, 'Installing…', 'busy'],
    [{ phase: 'checking' }, 'Testing…', 'busy'],
    [{ phase: 'done' }, 'Installed', 'none'],
    [{ phase: 'cancelled' }, 'Cancelled', 'none'],
    [{ phase: 'failed', message: 'boom' }, 'Couldn’t install: {error}', 'none'],
  ])('%o', (record, text, bar) => {
    const line = progressLine({ ...base, ...record });
    expect(line.text).toBe(text);
    expect(line.bar).toBe(bar);
  });
});

describe('primaryLabel', () => {
  const view = overview([
    row('ffmpeg'),
    row('pandoc', { ...installed('bundle'), updateAvailable: true }),
    row('magick', { ...installed('managed'), updateAvailable: true }),
  ]);
  const input = { installing: false, overview: view, lastRunFailed: false, everyCategorySupportedOrChosen: true, firstRun: false };
  it.each([
    [{ installing: true, queued: ['ffmpeg'] }, 'Installing…'],
    [{ queued: ['ffmpeg'], lastRunFailed: true }, 'Try again'],
    [{ queued: ['magick'] }, 'Install selected'],
    [{ queued: ['ffmpeg', 'pandoc'] }, 'Install & update'],
    [{ queued: ['pandoc'] }, 'Update'],
    [{ queued: ['ffmpeg'] }, 'Install recommended'],
    [{ queued: ['ffmpeg'], everyCategorySupportedOrChosen: false }, 'Install selected'],
    [{ queued: [], firstRun: true }, 'Continue'],
    [{ queued: [] }, 'Done'],
  ] as const)('%o', (over, label) => {
    expect(primaryLabel({ ...input, ...over, queued: [...over.queued] })).toBe(label);
  });
});

describe('promptState', () => {
  it('splits the missing tools into installable and blocked', () => {
    const view = overview([row('ffmpeg', { downloadSize: 5 }), row('pandoc', installed('system')), row('tex', { installable: false })]);
    expect(promptState(['ffmpeg', 'pandoc', 'tex'], view)).toEqual({
      allInstalled: false,
      installable: ['ffmpeg'],
      blocked: ['tex'],
      downloadSize: 5,
    });
    expect(promptState(['pandoc'], view).allInstalled).toBe(true);
    expect(promptState(['pandoc'], null)).toEqual({ allInstalled: false, installable: [], blocked: [], downloadSize: 0 });
  });
});
