// One HTML rendering of a message: a header block, then the body, with inline images taken
// from the attachments. Message HTML comes from strangers: it is sanitised before it enters
// any document, so no script, handler or plug-in survives, and nothing in it can reach the
// network while it is drawn.
import DOMPurify from 'dompurify';
import type { LogCallback } from '../../types';
import { withoutRemoteReferences } from '../../cssReferences';
import { mayDecodeInPage } from '../../svgEntities';
import { escapeHtml, type EmailAddress, type EmailMessage } from './parse';

// Elements that run code, load other documents, submit or change how the page resolves URLs.
const FORBID_TAGS = [
  'script',
  'iframe',
  'frame',
  'frameset',
  'object',
  'embed',
  'applet',
  'form',
  'input',
  'button',
  'select',
  'textarea',
  'base',
  'meta',
  'link',
  'portal',
  'noscript',
  'template',
  'audio',
  'video',
  'source',
  'track',
];
// Attributes that fetch on their own (srcset, background, poster) or act on a click.
const FORBID_ATTR = ['srcset', 'background', 'poster', 'ping', 'action', 'formaction', 'lowsrc', 'dynsrc'];
// Links may point at the web or a mailbox; pictures only at embedded data or attachments.
const SAFE_URI = /^(?:https?:|mailto:|cid:|data:image\/|#)/i;
const REMOTE = /^https?:/i;

/**
 * Style text with every reference outside the message removed: imports, picture functions and
 * addresses other than data pictures, however their names are spelled.
 */
export function stripRemoteCss(css: string): string {
  return withoutRemoteReferences(css, (address) => /^(?:data:image\/|#)/i.test(address));
}

// SVG attributes the web view reads as style values: each may name an address ("url(…)").
const STYLE_VALUED = ['fill', 'stroke', 'filter', 'mask', 'clip-path', 'marker-start', 'marker-mid', 'marker-end', 'cursor'];

let hooked = false;

function purifier(): typeof DOMPurify {
  if (!hooked) {
    DOMPurify.addHook('afterSanitizeAttributes', (node) => {
      if (!('getAttribute' in node)) return;
      const element = node as Element;
      for (const name of ['style', ...STYLE_VALUED]) {
        const value = element.getAttribute(name);
        if (value !== null) element.setAttribute(name, stripRemoteCss(value));
      }
      const src = element.getAttribute('src');
      if (src !== null && !/^(?:data:image\/|cid:)/i.test(src)) {
        // A web picture is kept aside: it is fetched only when the user asked for it.
        if (REMOTE.test(src) && element.tagName === 'IMG') element.setAttribute('data-remote-src', src);
        element.removeAttribute('src');
      }
      if (element.tagName === 'A' || element.tagName === 'AREA') {
        element.setAttribute('rel', 'noreferrer noopener');
        element.removeAttribute('target');
      } else {
        // Elsewhere (SVG image, use, feImage) a reference is fetched as soon as it is drawn.
        for (const name of ['href', 'xlink:href']) {
          const value = element.getAttribute(name);
          if (value !== null && !/^(?:#|data:image\/)/i.test(value)) element.removeAttribute(name);
        }
      }
    });
    DOMPurify.addHook('uponSanitizeElement', (node, data) => {
      if (data.tagName === 'style' && node.textContent) node.textContent = stripRemoteCss(node.textContent);
    });
    hooked = true;
  }
  return DOMPurify;
}

/** The message HTML with everything active or remote taken out. */
export function sanitiseEmailHtml(html: string): string {
  return purifier().sanitize(html, {
    FORBID_TAGS,
    FORBID_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOWED_URI_REGEXP: SAFE_URI,
    ADD_ATTR: ['data-remote-src'],
    FORCE_BODY: true,
  });
}

// A header line holds at most 998 characters; a drawn page shows no more of any header value,
// so a message with a megabyte Subject still draws in moments. Text outputs keep it whole.
export const SHOWN_HEADER_CHARS = 998;

/** The text cut to `limit` characters with an ellipsis, never inside a surrogate pair. */
export function shownText(text: string, limit: number | undefined): string {
  if (limit === undefined || text.length <= limit) return text;
  const end = /[\ud800-\udbff]/.test(text[limit - 1]!) ? limit - 1 : limit;
  return `${text.slice(0, end)}…`;
}

function addressHtml(a: EmailAddress, limit?: number): string {
  const name = shownText(a.name, limit);
  const address = shownText(a.address, limit);
  if (a.name && a.address) {
    return `<span>${escapeHtml(name)}</span> &lt;<a href="mailto:${escapeHtml(a.address)}">${escapeHtml(address)}</a>&gt;`;
  }
  return escapeHtml(address || name);
}

/** The addresses joined; with a limit, those past it in all are left out for an ellipsis. */
function listHtml(list: readonly EmailAddress[], limit?: number): string {
  if (limit === undefined) return list.map((a) => addressHtml(a)).join('; ');
  const shown: string[] = [];
  let used = 0;
  for (const a of list) {
    if (shown.length > 0 && used >= limit) {
      shown.push('…');
      break;
    }
    shown.push(addressHtml(a, limit));
    used += a.name.length + a.address.length + 4;
  }
  return shown.join('; ');
}

export function senderOf(message: EmailMessage): EmailAddress | undefined {
  const from = message.from;
  if (!from) return undefined;
  if (Array.isArray(from)) return from[0];
  return from;
}

/** The date in the window's local form; a date that does not read stays as the message wrote it. */
export function localDate(date: string): string {
  if (!date) return '';
  const parsed = new Date(date);
  return Number.isNaN(parsed.getTime()) ? date : parsed.toLocaleString();
}

const WHOLE_DOCUMENT = /<!doctype|<html|<head|<body/i;

/** A whole HTML document's body content, its head's style elements placed before it. */
function bodyOfDocument(html: string): string {
  if (typeof DOMParser === 'undefined') {
    const head = /<head[^>]*>([\s\S]*?)<\/head>/i.exec(html)?.[1] ?? '';
    const styles = head.match(/<style[^>]*>[\s\S]*?<\/style>/gi) ?? [];
    const body = /<body[^>]*>([\s\S]*?)(?:<\/body>|$)/i.exec(html)?.[1];
    const rest =
      body ??
      html
        .replace(/<!doctype[^>]*>/gi, '')
        .replace(/<head[^>]*>[\s\S]*?<\/head>/gi, '')
        .replace(/<\/?(?:html|body)[^>]*>/gi, '');
    return styles.join('') + rest;
  }
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  const styles = [...parsed.head.querySelectorAll('style')].map((s) => s.outerHTML).join('');
  return styles + parsed.body.innerHTML;
}

/**
 * The header block and the sanitised body of a message. `headerLimit` cuts each header value
 * shown, for a page that is drawn; without it every header is written whole.
 */
export function emailToHtmlFragment(message: EmailMessage, headerLimit?: number): string {
  const sender = senderOf(message);
  const date = shownText(localDate(message.date), headerLimit);
  const subject = shownText(message.subject, headerLimit);
  let header =
    '<div style="border:1px solid gray;margin-bottom:5px;padding:5px">' +
    `<h2>${subject ? escapeHtml(subject) : '(No Subject)'}</h2>` +
    `<div style="display:flex"><div>From:&nbsp;<span style="font-weight:600">${sender ? addressHtml(sender, headerLimit) : ''}</span></div>` +
    `<div style="flex:1"></div><div style="color:silver;font-weight:600">${escapeHtml(date)}</div></div>`;
  if (message.to.length) header += `<div style="font-size:12px">To:&nbsp;${listHtml(message.to, headerLimit)}</div>`;
  if (message.cc.length) header += `<div style="font-size:12px">Cc:&nbsp;${listHtml(message.cc, headerLimit)}</div>`;
  header += '</div>';
  let body = '';
  if (message.html) body = message.html;
  else if (message.text) body = `<pre>${escapeHtml(message.text)}</pre>`;
  if (WHOLE_DOCUMENT.test(body)) body = bodyOfDocument(body);
  return `${header}<div class="email-body">${sanitiseEmailHtml(body)}</div>`;
}

function base64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The fragment with every cid: reference to an image attachment replaced by its data URL. */
export function embedInlineImages(message: EmailMessage, log: LogCallback, headerLimit?: number): string {
  let html = emailToHtmlFragment(message, headerLimit);
  log(`Processing ${message.attachments.length} attachments for embedded images...`);
  let embedded = 0;
  message.attachments.forEach((a, i) => {
    log(`Attachment ${i + 1}: ${a.filename || '(unnamed)'}, mimeType: ${a.mimeType || '(unknown)'}, contentId: ${a.contentId || '(none)'}`);
    const id = a.contentId?.replace(/[<>]/g, '').trim();
    if (!id || !a.mimeType.startsWith('image/')) return;
    // The type goes into an attribute: only a plain media type is written there.
    const type = /^image\/[\w.+-]+$/.test(a.mimeType) ? a.mimeType : 'application/octet-stream';
    const pattern = new RegExp(`cid:${escapeRegExp(id)}(?=["'\\s)]|$)`, 'gi');
    const count = html.match(pattern)?.length ?? 0;
    if (count === 0) return;
    if (!mayDecodeInPage(a.content, type)) {
      log(`Attachment ${i + 1} is an SVG that declares XML entities: not embedded`);
      return;
    }
    log(`Replacing ${count} occurrences of cid:${id}`);
    html = html.replace(pattern, `data:${type};base64,${base64(a.content)}`);
    embedded += 1;
  });
  log(`Embedded ${embedded} inline image attachment(s)`);
  return html;
}
