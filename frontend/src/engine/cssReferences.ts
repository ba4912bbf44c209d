// Style text from strangers with every reference that would make the web view fetch taken out.
// The text is read the way the web view's own style parser reads it (comments, strings, escapes
// and numbers are tokens of their own), so a name spelled with escapes ("\75rl(", "u\72l(",
// "@\69mport") is seen under its real name: matching the letters "url(" misses those, and the
// web view fetches them all the same.

/** The functions whose texts are addresses of pictures, each dropped whole. */
const IMAGE_FUNCTIONS: ReadonlySet<string> = new Set(['src', 'image-set', '-webkit-image-set', 'image', 'cross-fade', '-webkit-cross-fade']);

const isHex = (c: string | undefined) => c !== undefined && /^[0-9a-fA-F]$/.test(c);
const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9';
const isSpace = (c: string | undefined) => c === ' ' || c === '\t' || c === '\n';
const isNameStart = (c: string | undefined) => c !== undefined && (/^[A-Za-z_]$/.test(c) || c.charCodeAt(0) >= 0x80);
const isName = (c: string | undefined) => isNameStart(c) || isDigit(c) || c === '-';
// Characters an unquoted address may not hold: the rest of it is then a bad address.
const isNonPrintable = (c: string) => {
  const code = c.charCodeAt(0);
  return code <= 0x08 || code === 0x0b || (code >= 0x0e && code <= 0x1f) || code === 0x7f;
};
const asciiLower = (text: string) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());
// An address as the web view's address parser takes it: tabs and line breaks dropped, control
// characters and spaces trimmed from its ends.
// eslint-disable-next-line no-control-regex
const asParsed = (address: string) => address.replace(/[\t\n\r]/g, '').replace(/^[\x00-\x20]+|[\x00-\x20]+$/g, '');

class Scanner {
  at = 0;
  constructor(readonly text: string) {}

  char(offset = 0): string | undefined {
    return this.text[this.at + offset];
  }

  validEscape(offset = 0): boolean {
    return this.char(offset) === '\\' && this.char(offset + 1) !== '\n';
  }

  startsName(offset = 0): boolean {
    const c = this.char(offset);
    if (c === '-') return isNameStart(this.char(offset + 1)) || this.char(offset + 1) === '-' || this.validEscape(offset + 1);
    return isNameStart(c) || this.validEscape(offset);
  }

  startsNumber(offset = 0): boolean {
    let c = this.char(offset);
    if (c === '+' || c === '-') c = this.char(++offset);
    return isDigit(c) || (c === '.' && isDigit(this.char(offset + 1)));
  }

  /** The character an escape stands for; `at` is on the backslash. */
  escape(): string {
    this.at += 1;
    const c = this.char();
    if (c === undefined) return '\ufffd';
    if (!isHex(c)) {
      this.at += c.length;
      return c;
    }
    let hex = '';
    while (hex.length < 6 && isHex(this.char())) hex += this.text[this.at++];
    if (isSpace(this.char())) this.at += 1;
    const code = parseInt(hex, 16);
    return code === 0 || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff ? '\ufffd' : String.fromCodePoint(code);
  }

  /** A name with its escapes read. */
  name(): string {
    let out = '';
    for (;;) {
      const c = this.char();
      if (isName(c)) {
        out += c;
        this.at += 1;
      } else if (this.validEscape()) out += this.escape();
      else return out;
    }
  }

  /** Past a comment; `at` is on its slash. */
  skipComment(): void {
    const end = this.text.indexOf('*/', this.at + 2);
    this.at = end < 0 ? this.text.length : end + 2;
  }

  /** The value of a string, and `at` past it; an unescaped line break ends it (and stays). */
  string(): string {
    const quote = this.text[this.at++];
    let out = '';
    for (;;) {
      const c = this.char();
      if (c === undefined || c === '\n') return out;
      if (c === quote) {
        this.at += 1;
        return out;
      }
      if (c === '\\') {
        if (this.char(1) === undefined) this.at += 1;
        else if (this.char(1) === '\n') this.at += 2;
        else out += this.escape();
      } else {
        out += c;
        this.at += 1;
      }
    }
  }

  number(): void {
    if (this.char() === '+' || this.char() === '-') this.at += 1;
    while (isDigit(this.char())) this.at += 1;
    if (this.char() === '.' && isDigit(this.char(1))) {
      this.at += 1;
      while (isDigit(this.char())) this.at += 1;
    }
    const e = this.char();
    if ((e === 'e' || e === 'E') && (isDigit(this.char(1)) || ((this.char(1) === '+' || this.char(1) === '-') && isDigit(this.char(2))))) {
      this.at += 2;
      while (isDigit(this.char())) this.at += 1;
    }
    if (this.startsName()) this.name();
    else if (this.char() === '%') this.at += 1;
  }

  /**
   * An unquoted address after "url(" and its blanks: its value, or null for a bad one (which
   * the web view drops), and `at` past its closing bracket.
   */
  unquotedAddress(): string | null {
    let out = '';
    let bad = false;
    for (;;) {
      const c = this.char();
      if (c === undefined) return bad ? null : out;
      if (c === ')') {
        this.at += 1;
        return bad ? null : out;
      }
      if (bad) {
        if (this.validEscape()) this.escape();
        else this.at += 1;
      } else if (isSpace(c)) {
        while (isSpace(this.char())) this.at += 1;
        if (this.char() !== ')' && this.char() !== undefined) bad = true;
      } else if (c === '"' || c === "'" || c === '(' || isNonPrintable(c)) {
        bad = true;
        this.at += 1;
      } else if (c === '\\') {
        if (this.validEscape()) out += this.escape();
        else {
          bad = true;
          this.at += 1;
        }
      } else {
        out += c;
        this.at += 1;
      }
    }
  }

  /**
   * Past the block that the bracket at `at` opens, nested blocks, strings and comments
   * included; at the end of the text when it never closes.
   */
  skipBlock(): void {
    const closers: string[] = [];
    const pairs: Readonly<Record<string, string>> = { '(': ')', '[': ']', '{': '}' };
    do {
      const c = this.char();
      if (c === undefined) return;
      if (c === '/' && this.char(1) === '*') this.skipComment();
      else if (c === '"' || c === "'") this.string();
      else if (c === '\\') this.at += this.char(1) === undefined ? 1 : 1 + this.text[this.at + 1]!.length;
      else {
        if (pairs[c]) closers.push(pairs[c]);
        else if (c === closers[closers.length - 1]) closers.pop();
        this.at += 1;
      }
    } while (closers.length > 0);
  }

  /** Past an at-rule's prelude and its block or semicolon; before a closing brace of the rule around it. */
  skipAtRule(): void {
    for (;;) {
      const c = this.char();
      if (c === undefined || c === '}') return;
      if (c === ';') {
        this.at += 1;
        return;
      }
      if (c === '{') {
        this.skipBlock();
        return;
      }
      if (c === '(' || c === '[') this.skipBlock();
      else if (c === '/' && this.char(1) === '*') this.skipComment();
      else if (c === '"' || c === "'") this.string();
      else if (c === '\\') this.at += this.char(1) === undefined ? 1 : 1 + this.text[this.at + 1]!.length;
      else this.at += 1;
    }
  }
}

/**
 * The style text with every address `keep` refuses replaced by "none" (in "url(…)" however its
 * name is spelled, quoted or not), every picture function that names addresses ("image-set(…)",
 * "src(…)" and the like) replaced by "none", and every "@import" rule left out. What remains is
 * the text as written.
 */
export function withoutRemoteReferences(css: string, keep: (address: string) => boolean): string {
  // The parser's own first step: one kind of line break, no NUL.
  const text = css.replace(/\r\n|\r|\f/g, '\n').replace(/\0/g, '\ufffd');
  const s = new Scanner(text);
  let out = '';
  let copied = 0;
  const replace = (from: number, by: string) => {
    out += text.slice(copied, from) + by;
    copied = s.at;
  };
  while (s.at < text.length) {
    const start = s.at;
    const c = text[start]!;
    if (c === '/' && s.char(1) === '*') s.skipComment();
    else if (c === '"' || c === "'") s.string();
    else if (isDigit(c) || ((c === '+' || c === '-' || c === '.') && s.startsNumber())) s.number();
    else if (c === '@' && s.startsName(1)) {
      s.at += 1;
      if (asciiLower(s.name()) === 'import') {
        s.skipAtRule();
        replace(start, '');
      }
    } else if (c === '#') {
      s.at += 1;
      s.name();
    } else if (s.startsName()) {
      const name = asciiLower(s.name());
      if (s.char() !== '(') continue;
      if (name === 'url') {
        const open = s.at;
        s.at += 1;
        while (isSpace(s.char())) s.at += 1;
        const quoted = s.char() === '"' || s.char() === "'";
        const address = quoted ? s.string() : s.unquotedAddress();
        if (address !== null && keep(asParsed(address))) continue;
        if (quoted) {
          // Back to the bracket, so the whole function goes.
          s.at = open;
          s.skipBlock();
        }
        replace(start, 'none');
      } else if (IMAGE_FUNCTIONS.has(name)) {
        s.skipBlock();
        replace(start, 'none');
      }
    } else s.at += 1;
  }
  return out + text.slice(copied);
}
