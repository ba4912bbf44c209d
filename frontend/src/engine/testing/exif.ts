// JPEGs with an EXIF block that holds only the orientation tag, stored as the given TIFF type
// (3 SHORT, 4 LONG, 8 SSHORT, 9 SLONG) in either byte order, as cameras and editors write it.

/** The JPEG with an APP1 EXIF block in front of its other segments. */
export function withOrientation(jpeg: Uint8Array, orientation: number, type = 3, little = false): Uint8Array {
  const u16 = (n: number) => (little ? [n & 0xff, n >> 8] : [n >> 8, n & 0xff]);
  const u32 = (n: number) => (little ? [...u16(n & 0xffff), ...u16(n >>> 16)] : [...u16(n >>> 16), ...u16(n & 0xffff)]);
  const wide = type === 4 || type === 9;
  const value = wide ? u32(orientation) : [...u16(orientation), 0, 0];
  const tiff = [
    ...(little ? [0x49, 0x49] : [0x4d, 0x4d]),
    ...u16(42),
    ...u32(8),
    ...u16(1),
    ...u16(0x0112),
    ...u16(type),
    ...u32(1),
    ...value,
    ...u32(0),
  ];
  const body = [0x45, 0x78, 0x69, 0x66, 0, 0, ...tiff];
  const app1 = [0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body];
  return Uint8Array.from([...jpeg.subarray(0, 2), ...app1, ...jpeg.subarray(2)]);
}
