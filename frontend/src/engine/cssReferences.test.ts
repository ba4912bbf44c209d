import { describe, expect, it } from 'vitest';
import { withoutRemoteReferences } from './cssReferences';

const dataOnly = (address: string) => /^data:image\//i.test(address);
const clean = (css: string) => withoutRemoteReferences(css, dataOnly);

describe('withoutRemoteReferences', () => {
  // Every spelling the web view reads as a fetch; none may keep the address.
  it.each([
    ['plain', 'b{background:url(http://evil.test/a.png)}'],
    ['quoted, upper case', 'b{background:URL( "http://evil.test/a.png" )}'],
    ['an escaped first letter', 'b{background:\\75rl(http://evil.test/a.png)}'],
    ['an escaped second letter', 'b{background:u\\72l(http://evil.test/a.png)}'],
    ['a long escape and a blank after it', 'b{background:\\000075 rl(http://evil.test/a.png)}'],
    ['an escaped capital', 'b{background:\\55 RL("http://evil.test/a.png")}'],
    ['a plain-letter escape', 'b{background:u\\r\\l(http://evil.test/a.png)}'],
    ['a custom property', ':root{--x:\\75rl(http://evil.test/a.png)}b{background:var(--x)}'],
    ['list-style-image', 'li{list-style-image:u\\72l(http://evil.test/a.png)}'],
    ['a font source', '@font-face{font-family:F;src:\\75rl(http://evil.test/f.woff) format("woff")}'],
    ['an address whose own letters are escaped', 'b{background:url(\\68ttp://evil.test/a.png)}'],
    ['image-set with strings', 'b{background-image:image-set("http://evil.test/a.png" 1x)}'],
    ['an escaped image-set', 'b{background-image:-webkit-\\69mage-set(url(http://evil.test/a.png) 2x)}'],
    ['src()', 'b{background-image:src("http://evil.test/a.png")}'],
    ['cross-fade', 'b{background:cross-fade(url(a.png), "http://evil.test/b.png", 50%)}'],
    ['@import with a string', '@import "http://evil.test/i.css";b{color:red}'],
    ['an escaped @import', '@\\69mport url(http://evil.test/i.css) screen;b{color:red}'],
    ['@import with a block after it', '@import url(http://evil.test/i.css) { x } b{color:red}'],
    ['a bad address', 'b{background:url(http://evil.test/a.png x)}'],
    ['a data address that is not a picture', 'b{background:url(data:text/html,<p>http://evil.test/</p>)}'],
    ['a blank and control characters before a remote address', 'b{background:url("\t http://evil.test/a.png")}'],
  ])('removes %s', (_, css) => {
    const out = clean(css);
    expect(out).not.toContain('evil.test');
    if (css.includes('color:red')) expect(out).toContain('b{color:red}');
  });

  it.each([
    ['other rules', 'b{color:red}@media print{p{margin:0}}'],
    ['a data picture, quoted or not', 'b{background:url(data:image/png;base64,AAAA)}i{background:url( "data:image/gif;base64,BBBB" )}'],
    ['a string that only reads like an address', 'p::before{content:"url(http://evil.test/)"}'],
    ['a comment that only reads like one', '/* url(http://evil.test/) */b{color:red}'],
    ['names that merely contain the letters', 'b{font-family:curl,\\75rlx}.u\\72l{color:red}'],
    ['a dimension whose unit is the name', 'b{width:2url}'],
  ])('keeps %s', (_, css) => {
    expect(clean(css)).toBe(css);
  });

  it('replaces what it removes with none and goes on with the rest', () => {
    expect(clean('a{background:\\75rl(http://x/a) no-repeat;color:red}')).toBe('a{background:none no-repeat;color:red}');
    expect(clean('a{background:image-set("http://x/a" 1x, "http://x/b" 2x);color:red}')).toBe('a{background:none;color:red}');
    expect(clean('@import url(http://x/i.css);a{color:red}')).toBe('a{color:red}');
    expect(clean('a{b:url("http://x/a\\"b)")}c{d:e}')).toBe('a{b:none}c{d:e}');
  });
});
