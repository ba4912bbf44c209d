// A message written as MIME text (an Outlook message saved as .eml) and as plain text.
import { textKey } from '../../../i18n/translate';
import { EngineError } from '../../errors';
import { localDate, senderOf } from './fragment';
import { htmlBodyText } from './htmlText';
import { escapeHtml, type EmailAddress, type EmailMessage } from './parse';

export const NO_ATTACHMENT_BYTES = textKey('Email attachment has no readable byte content');

const oneLine = (value: string) => value.replace(/[\r\n]+/g, ' ').trim();
const utf8 = (text: string) => new TextEncoder().encode(text);

function base64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

const base64Lines = (bytes: Uint8Array) => base64(bytes).match(/.{1,76}/g) ?? [];

/** A header text as an encoded word unless it is plain printable ASCII. */
function headerText(value: string): string {
  const text = oneLine(value);
  return /^[\x20-\x7e]*$/.test(text) ? text : `=?UTF-8?B?${base64(utf8(text))}?=`;
}

/**
 * A display name as RFC 5322 reads it back: a name holding specials such as "," or ";" is
 * quoted, or "Doe, John" would come back as two mailboxes.
 */
function displayName(name: string): string {
  const text = oneLine(name);
  if (!/^[\x20-\x7e]*$/.test(text)) return headerText(text);
  return /[()<>[\]:;@\\,."]/.test(text) ? `"${text.replace(/["\\]/g, '\\$&')}"` : text;
}

function mailbox(a: EmailAddress): string {
  const address = oneLine(a.address);
  if (a.name && address) return `${displayName(a.name)} <${address}>`;
  return address || displayName(a.name);
}

const SAFE_TYPE = /^[A-Za-z0-9!#$&^_.+/-]+$/;

function attachmentBytes(content: unknown): Uint8Array {
  if (content instanceof Uint8Array) return content;
  if (content instanceof ArrayBuffer) return new Uint8Array(content);
  if (ArrayBuffer.isView(content)) return new Uint8Array(content.buffer, content.byteOffset, content.byteLength);
  if (Array.isArray(content) && content.every((n) => Number.isInteger(n))) return Uint8Array.from(content as number[]);
  throw new EngineError(NO_ATTACHMENT_BYTES);
}

/** The message as MIME text with CR LF line ends; `word` names its boundaries. */
export function buildEmlText(message: EmailMessage, word: string): string {
  const tag = word.replace(/[^A-Za-z0-9_-]/g, '') || 'message';
  const mixed = `VXL-MIXED-${tag}`;
  const alt = `VXL-ALT-${tag}`;
  const sender = senderOf(message);
  const lines = [`From: ${sender ? mailbox(sender) : ''}`];
  if (message.to.length) lines.push(`To: ${message.to.map(mailbox).join(', ')}`);
  if (message.cc.length) lines.push(`Cc: ${message.cc.map(mailbox).join(', ')}`);
  lines.push(`Subject: ${headerText(message.subject)}`);
  if (message.date) lines.push(`Date: ${oneLine(message.date)}`);
  lines.push('MIME-Version: 1.0');
  const html = message.html ?? (message.text ? `<pre>${escapeHtml(message.text)}</pre>` : '');
  const alternative = [
    `--${alt}`,
    'Content-Type: text/plain; charset=utf-8',
    'Content-Transfer-Encoding: base64',
    '',
    ...base64Lines(utf8(message.text ?? '')),
    `--${alt}`,
    'Content-Type: text/html; charset=utf-8',
    'Content-Transfer-Encoding: base64',
    '',
    ...base64Lines(utf8(html)),
    `--${alt}--`,
  ];
  const altType = `Content-Type: multipart/alternative; boundary="${alt}"`;
  if (message.attachments.length === 0) return [...lines, altType, '', ...alternative, ''].join('\r\n');
  lines.push(`Content-Type: multipart/mixed; boundary="${mixed}"`, '', `--${mixed}`, altType, '', ...alternative);
  for (const a of message.attachments) {
    const name = a.filename.replace(/[\r\n]+/g, ' ').replace(/["\\]/g, '_') || 'attachment.bin';
    const type = SAFE_TYPE.test(a.mimeType) ? a.mimeType : 'application/octet-stream';
    const inline = !!a.contentId || a.contentDisposition === 'inline';
    lines.push(`--${mixed}`, `Content-Type: ${type}; name="${name}"`, 'Content-Transfer-Encoding: base64');
    lines.push(`Content-Disposition: ${inline ? 'inline' : 'attachment'}; filename="${name}"`);
    if (a.contentId) lines.push(`Content-ID: <${oneLine(a.contentId).replace(/^<|>$/g, '')}>`);
    lines.push('', ...base64Lines(attachmentBytes(a.content)));
  }
  lines.push(`--${mixed}--`, '');
  return lines.join('\r\n');
}

const plainAddress = (a: EmailAddress) => (a.name && a.address ? `${a.name} <${a.address}>` : a.address || a.name);

/** The message as plain text: its headers, a rule, then the text body. */
export function emailText(message: EmailMessage): string {
  const lines: string[] = [];
  if (message.subject) lines.push(`Subject: ${message.subject}`);
  const sender = senderOf(message);
  if (sender && (sender.address || sender.name)) lines.push(`From: ${plainAddress(sender)}`);
  if (message.to.length) lines.push(`To: ${message.to.map(plainAddress).join(', ')}`);
  if (message.cc.length) lines.push(`Cc: ${message.cc.map(plainAddress).join(', ')}`);
  if (message.date) lines.push(`Date: ${localDate(message.date)}`);
  // A message sent as HTML only is read from its HTML body.
  const body = message.text?.trim() || !message.html ? (message.text ?? '') : htmlBodyText(message.html);
  return `${lines.join('\n')}\n\n---\n\n${body}`;
}
