// Reading e-mail messages: MIME messages with postal-mime, Outlook messages with msgreader,
// both into one message shape that every output is made from.
import { textKey } from '../../../i18n/translate';
import { extensionOf } from '../../../paths/paths';
import { EngineError } from '../../errors';

export interface EmailAddress {
  name: string;
  address: string;
}

export interface EmailAttachment {
  filename: string;
  mimeType: string;
  content: Uint8Array;
  contentId?: string | undefined;
  contentDisposition: string;
}

export interface EmailMessage {
  subject: string;
  from: EmailAddress | EmailAddress[] | undefined;
  to: EmailAddress[];
  cc: EmailAddress[];
  date: string;
  html?: string | undefined;
  text?: string | undefined;
  attachments: EmailAttachment[];
}

export const UNSUPPORTED_EMAIL = textKey('Unsupported email format. Expected .eml or .msg file.');
export const MSG_DAMAGED = textKey('This Outlook message is damaged and cannot be read.');

// Headers of a real message stay far below this; a message that carries a huge header still
// reads, and the memory guard has already bounded the whole file.
const MAX_HEADER_BYTES = 64 * 1024 * 1024;

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);
}

interface PostalAddress {
  name?: string;
  address?: string;
  group?: PostalAddress[];
}

function addresses(list: readonly PostalAddress[] | undefined): EmailAddress[] {
  const out: EmailAddress[] = [];
  for (const entry of list ?? []) {
    if (entry.group) out.push(...addresses(entry.group));
    else out.push({ name: entry.name ?? '', address: entry.address ?? '' });
  }
  return out;
}

async function parseEml(bytes: Uint8Array): Promise<EmailMessage> {
  const { default: PostalMime } = await import('postal-mime');
  const mail = await PostalMime.parse(bytes, { attachmentEncoding: 'arraybuffer', maxHeadersSize: MAX_HEADER_BYTES });
  const from = mail.from as PostalAddress | undefined;
  return {
    subject: mail.subject ?? '',
    from: from ? (from.group ? addresses(from.group) : { name: from.name ?? '', address: from.address ?? '' }) : undefined,
    to: addresses(mail.to as PostalAddress[] | undefined),
    cc: addresses(mail.cc as PostalAddress[] | undefined),
    date: mail.date ?? '',
    html: mail.html,
    text: mail.text,
    attachments: mail.attachments.map((a) => ({
      filename: a.filename ?? 'attachment',
      mimeType: a.mimeType || 'application/octet-stream',
      content: new Uint8Array(a.content as ArrayBuffer),
      contentId: a.contentId,
      contentDisposition: a.disposition === 'inline' || a.contentId ? 'inline' : 'attachment',
    })),
  };
}

/** The notice a body-less MSG shows, in HTML and in text. */
function noBodyNotice(attachments: number): { html: string; text: string } {
  const more = attachments > 0 ? ` The email contains ${attachments} attachment(s) that may contain the message content.` : '';
  return {
    html:
      `<div style="padding:20px;color:#666"><p><strong>Note:</strong> This MSG file has no readable body content.${more}</p>` +
      '<p style="font-size:12px">Some MSG files store their content in formats that are not fully supported by this converter.</p></div>',
    text: `Note: This MSG file has no readable body content. ${attachments > 0 ? `The email contains ${attachments} attachment(s).` : ''}`,
  };
}

async function parseMsg(bytes: Uint8Array): Promise<EmailMessage> {
  const module = await import('@kenjiuno/msgreader');
  try {
    return readMsg(module, bytes);
  } catch {
    // The reader walks the file's own tables and fails on a damaged one with whatever script
    // error it meets first.
    throw new EngineError(MSG_DAMAGED);
  }
}

function readMsg(module: typeof import('@kenjiuno/msgreader'), bytes: Uint8Array): EmailMessage {
  // The package is CommonJS with its class as `default`; bundlers hand that over one level
  // deeper or not, depending on how they wrap it.
  const wrapped = module.default as unknown as { default?: typeof module.default };
  const MsgReader = wrapped.default ?? module.default;
  const reader = new MsgReader(bytes.slice().buffer);
  const data = reader.getFileData();
  if (data.error) throw new Error(data.error);
  const recipients = data.recipients ?? [];
  const byType = (type: 'to' | 'cc') =>
    recipients.filter((r) => r.recipType === type).map((r) => ({ name: r.name ?? '', address: r.smtpAddress || r.email || '' }));
  const attachments: EmailAttachment[] = (data.attachments ?? []).map((a) => {
    const contentId = (a as { contentId?: string }).contentId || a.pidContentId || undefined;
    return {
      filename: a.fileName || a.name || 'attachment',
      mimeType: a.attachMimeTag || 'application/octet-stream',
      content: new Uint8Array(reader.getAttachment(a).content),
      contentId,
      contentDisposition: contentId ? 'inline' : 'attachment',
    };
  });
  let html = data.bodyHtml ?? (data.html ? new TextDecoder().decode(data.html) : undefined);
  let text = data.body;
  if (!html && !text) ({ html, text } = noBodyNotice(attachments.length));
  else if (!html && text) html = `<pre>${escapeHtml(text)}</pre>`;
  return {
    subject: data.subject ?? '',
    from: { name: data.senderName ?? '', address: data.senderSmtpAddress || data.senderEmail || '' },
    to: byType('to'),
    cc: byType('cc'),
    date: data.messageDeliveryTime ?? '',
    html,
    text,
    attachments,
  };
}

/** The message of an .eml or .msg file's bytes. */
export function parseEmail(name: string, bytes: Uint8Array): Promise<EmailMessage> {
  const extension = extensionOf(name);
  if (extension === 'eml') return parseEml(bytes);
  if (extension === 'msg') return parseMsg(bytes);
  return Promise.reject(new EngineError(UNSUPPORTED_EMAIL));
}
