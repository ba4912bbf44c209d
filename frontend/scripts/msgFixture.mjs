// Builds small Outlook messages (.msg, a compound file of property streams) for the tests:
// there is no free program that writes them, so the tests make their own from the parts the
// message format names. Strings are UTF-16 (type 001F), binary data type 0102.
import CFB from 'cfb';

const utf16 = (text) => Buffer.from(text, 'utf16le');
const hex4 = (n) => n.toString(16).toUpperCase().padStart(4, '0');
const id8 = (n) => n.toString(16).toUpperCase().padStart(8, '0');

/** A property stream: a header of `headerSize` bytes, then 16 bytes per fixed-size property. */
function properties(headerSize, entries, counts = [0, 0]) {
  const out = Buffer.alloc(headerSize + 16 * entries.length);
  if (headerSize === 32) {
    out.writeUInt32LE(counts[0], 8);
    out.writeUInt32LE(counts[1], 12);
    out.writeUInt32LE(counts[0], 16);
    out.writeUInt32LE(counts[1], 20);
  }
  entries.forEach(({ tag, value }, i) => {
    const at = headerSize + 16 * i;
    out.writeUInt32LE(tag, at);
    out.writeUInt32LE(0x06, at + 4); // readable and writable
    value.copy(out, at + 8);
  });
  return out;
}

const int32 = (n) => {
  const b = Buffer.alloc(8);
  b.writeInt32LE(n, 0);
  return b;
};

/** FILETIME of a date: 100 ns intervals since 1601. */
const filetime = (date) => {
  const b = Buffer.alloc(8);
  b.writeBigUInt64LE(BigInt(date.getTime()) * 10000n + 116444736000000000n, 0);
  return b;
};

/**
 * An Outlook message. `message`: { subject, senderName, senderEmail, body, html (text),
 * date (Date), recipients: [{ name, email, type: 'to' | 'cc' }], attachments: [{ name, mime,
 * data (Buffer), contentId }] }.
 */
export function buildMsg(message) {
  const cfb = CFB.utils.cfb_new();
  const add = (path, content) => CFB.utils.cfb_add(cfb, `/${path}`, content);
  const text = (prefix, id, value) => value !== undefined && add(`${prefix}__substg1.0_${hex4(id)}001F`, utf16(value));
  const recipients = message.recipients ?? [];
  const attachments = message.attachments ?? [];
  text('', 0x0037, message.subject);
  text('', 0x0c1a, message.senderName);
  text('', 0x0c1f, message.senderEmail);
  text('', 0x1000, message.body);
  if (message.html !== undefined) add('__substg1.0_10130102', Buffer.from(message.html, 'utf8'));
  const root = message.date ? [{ tag: 0x0e060040, value: filetime(message.date) }] : [];
  add('__properties_version1.0', properties(32, root, [recipients.length, attachments.length]));
  recipients.forEach((r, i) => {
    const folder = `__recip_version1.0_#${id8(i)}/`;
    text(folder, 0x3001, r.name);
    text(folder, 0x3003, r.email);
    add(`${folder}__properties_version1.0`, properties(8, [{ tag: 0x0c150003, value: int32(r.type === 'cc' ? 2 : 1) }]));
  });
  attachments.forEach((a, i) => {
    const folder = `__attach_version1.0_#${id8(i)}/`;
    text(folder, 0x3707, a.name);
    text(folder, 0x370e, a.mime);
    text(folder, 0x3712, a.contentId);
    add(`${folder}__substg1.0_37010102`, a.data);
    add(`${folder}__properties_version1.0`, properties(8, [{ tag: 0x37050003, value: int32(1) }]));
  });
  return Buffer.from(CFB.write(cfb, { type: 'buffer' }));
}
