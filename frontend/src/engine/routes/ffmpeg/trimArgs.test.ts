import { describe, expect, it } from 'vitest';
import { trimFilterGraph } from './trimArgs';

describe('trim filter graphs', () => {
  it.each([
    [{ start: 0, end: 5, speeds: [{ start: 0, end: 1, rate: 5 }] }, 'Choose a segment speed between 0.25× and 4×'],
    [{ start: 0, end: 5, removed: [{ start: 3, end: 2 }] }, 'Invalid deleted section'],
    [{ start: 5, end: 5 }, 'Choose a valid trim range'],
    [{ start: 0, end: 5, removed: [{ start: 0, end: 5 }] }, 'Keep at least one section before saving'],
  ])('fails on %j', (edit, message) => {
    expect(() => trimFilterGraph(edit)).toThrow(message);
  });

  it('builds the video and audio graphs', () => {
    expect(trimFilterGraph({ start: 0, end: 10, removed: [{ start: 2, end: 4 }] })).toBe(
      'split=2[vxl_v_in0][vxl_v_in1];[vxl_v_in0]trim=start=0:end=2,setpts=(PTS-0/TB)/1[vxl_v_out0];[vxl_v_in1]trim=start=4:end=10,setpts=(PTS-4/TB)/1[vxl_v_out1];[vxl_v_out0][vxl_v_out1]concat=n=2:v=1:a=0',
    );
    expect(trimFilterGraph({ start: 0, end: 1, speeds: [{ start: 0, end: 1, rate: 0.25 }] }, true)).toBe(
      'asplit=1[vxl_a_in0];[vxl_a_in0]atrim=start=0:end=1,asetpts=(PTS-0/TB),atempo=0.5,atempo=0.5[vxl_a_out0];[vxl_a_out0]concat=n=1:v=0:a=1',
    );
    expect(trimFilterGraph({ start: 0, end: 1, speeds: [{ start: 0, end: 1, rate: 3 }] }, true)).toContain('asetpts=(PTS-0/TB),atempo=2,atempo=1.5[');
  });
});
