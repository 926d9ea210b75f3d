// A form's page as it is stored (designed here, imported with a rule package or a structure file) is
// data: it is rebuilt element by element from what a form may hold, never inserted as markup. What
// could run, load or reach beyond the form is left out: scripts and frames with what they hold, links
// (kept as their text), event and unknown attributes, addresses of other sites, and any style that
// could place the form over the page.

// The elements a form page keeps, with their attributes.
const KEPT_ELEMENTS = new Set([
  'table', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th', 'caption', 'colgroup', 'col',
  'div', 'span', 'p', 'br', 'hr', 'b', 'i', 'u', 's', 'strong', 'em', 'font', 'center', 'small', 'big',
  'sub', 'sup', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'pre', 'blockquote', 'nobr', 'wbr',
  'label', 'img',
]);
// The elements left out with everything they hold; any other element is replaced by its content.
const DROPPED_ELEMENTS = new Set([
  'script', 'style', 'template', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'noscript',
  'noembed', 'noframes', 'svg', 'math', 'textarea', 'select', 'option', 'button', 'input', 'title', 'meta',
  'link', 'base', 'xmp', 'plaintext', 'audio', 'video', 'canvas', 'dialog', 'portal',
]);
const KEPT_ATTRIBUTES = new Set([
  'class', 'title', 'colspan', 'rowspan', 'width', 'height', 'align', 'valign', 'bgcolor', 'border',
  'cellpadding', 'cellspacing', 'nowrap', 'span', 'color', 'face', 'size', 'dir', 'lang', 'alt',
]);
const DATA_ATTRIBUTE = /^data-[a-z0-9_.-]{1,40}$/;

// The style properties a form keeps (longhands, as the browser lists them): its look within the flow,
// nothing that places it elsewhere, layers it or loads anything.
const KEPT_STYLE = /^(color|background-color|font(-[a-z-]+)?|text-(align|decoration[a-z-]*|indent|transform)|vertical-align|white-space|word-(break|wrap|spacing)|overflow-wrap|line-height|letter-spacing|border-(top|right|bottom|left)-(width|style|color)|border-(collapse|spacing)|border-[a-z-]*radius|padding-(top|right|bottom|left)|margin-(top|right|bottom|left)|(min-|max-)?(width|height)|table-layout|empty-cells|caption-side)$/;
const LOADS_OR_RUNS = /url\(|image-set\(|image\(|element\(|expression|-moz-binding|behavior/i;
// A margin the form keeps: a plain length or percentage that is not negative, or auto. A computed one
// (calc(), min(), max(), clamp(), a variable) could come out negative wherever it lands.
const KEPT_MARGIN = /^(auto|\+?(\d+(\.\d*)?|\.\d+)([a-z]{1,4}|%)?)$/i;
// How deep the form's elements nest at most; what lies deeper keeps its text alone.
const MAX_DEPTH = 300;
// Elements that hold nothing, and those whose end tag a page may leave out: they nest nothing.
const UNCOUNTED = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source', 'track',
  'wbr', 'p', 'li', 'td', 'th', 'tr', 'thead', 'tbody', 'tfoot', 'option', 'optgroup', 'dt', 'dd', 'rt', 'rp',
  'colgroup', 'caption', '!doctype',
]);
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title']);
const TAG_NAME = /^[a-z0-9!-]*/i;

// Whether the page's elements nest deeper than `limit`, read from its text alone: the browser's parser
// takes time that grows with the square of the depth, so a page nested far too deep is never parsed.
function nestsDeeperThan(html, limit) {
  const lower = html.toLowerCase();
  let depth = 0;
  let at = 0;
  while ((at = html.indexOf('<', at)) !== -1) {
    if (html.startsWith('<!--', at)) {
      const end = html.indexOf('-->', at + 4);
      at = end === -1 ? html.length : end + 3;
      continue;
    }
    const closing = html[at + 1] === '/';
    const name = TAG_NAME.exec(html.slice(at + (closing ? 2 : 1), at + 40))[0].toLowerCase();
    const tagEnd = html.indexOf('>', at + 1);
    if (!name || tagEnd === -1) {
      at += 1;
      continue;
    }
    at = tagEnd + 1;
    if (UNCOUNTED.has(name)) continue;
    if (closing) {
      depth = Math.max(depth - 1, 0);
    } else if (html[tagEnd - 1] !== '/') {
      if (++depth > limit) return true;
      if (RAW_TEXT.has(name)) {
        const end = lower.indexOf('</' + name, at);
        at = end === -1 ? html.length : end;
      }
    }
  }
  return false;
}

const scratch = document.createElement('div');

// The declarations of `style` a form keeps, as CSS text.
function keptDeclarations(style) {
  scratch.removeAttribute('style');
  for (let i = 0; i < style.length; i++) {
    const name = style[i];
    const value = style.getPropertyValue(name);
    if (!KEPT_STYLE.test(name) || LOADS_OR_RUNS.test(value)) continue;
    // A negative margin would draw the form over what lies beside it, or fold it away.
    if (name.startsWith('margin-') && !KEPT_MARGIN.test(value.trim())) continue;
    scratch.style.setProperty(name, value, style.getPropertyPriority(name));
  }
  return scratch.getAttribute('style') || '';
}

// A style attribute's text as the form keeps it.
function keptStyleAttribute(text) {
  const reader = document.createElement('div');
  reader.setAttribute('style', text);
  return keptDeclarations(reader.style);
}

// The rules of a style block, each narrowed to the form's own elements.
function keptStyleRules(text, scope) {
  const sheet = new CSSStyleSheet();
  try {
    sheet.replaceSync(text);
  } catch {
    return '';
  }
  let kept = '';
  for (const rule of sheet.cssRules) {
    if (!(rule instanceof CSSStyleRule)) continue;
    const declarations = keptDeclarations(rule.style);
    if (declarations) kept += `${scope} :is(${rule.selectorText}){${declarations}}\n`;
  }
  return kept;
}

// An image only from this program's own pages or held in the page itself.
function keptImageSource(text) {
  try {
    const url = new URL(text, location.href);
    if (url.origin === location.origin && (url.protocol === 'http:' || url.protocol === 'https:')) return url.href;
    if (url.protocol === 'data:' && /^data:image\/(png|gif|jpeg|bmp);/i.test(url.href)) return url.href;
  } catch {
    // Not an address: no image.
  }
  return null;
}

function copyAttributes(from, to) {
  for (const attribute of from.attributes) {
    const name = attribute.name.toLowerCase();
    if (KEPT_ATTRIBUTES.has(name) || DATA_ATTRIBUTE.test(name)) {
      to.setAttribute(name, attribute.value);
    } else if (name === 'style') {
      const style = keptStyleAttribute(attribute.value);
      if (style) to.setAttribute('style', style);
    } else if (name === 'src' && to.localName === 'img') {
      const source = keptImageSource(attribute.value);
      if (source) to.setAttribute('src', source);
    }
  }
}

// The text of an element's content, without what the form leaves out with its content.
function keptText(node) {
  if (node.nodeType === Node.TEXT_NODE) return node.data;
  if (node.nodeType !== Node.ELEMENT_NODE || DROPPED_ELEMENTS.has(node.localName)) return '';
  let text = '';
  for (const child of node.childNodes) text += keptText(child);
  return text;
}

// Rebuilds the children of `from` (a parsed, inert document's node) into `to` of this document, `depth`
// elements deep.
function rebuild(from, to, styles, depth = 0) {
  for (const node of from.childNodes) {
    if (node.nodeType === Node.TEXT_NODE) {
      to.append(document.createTextNode(node.data));
      continue;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) continue;
    const name = node.namespaceURI === 'http://www.w3.org/1999/xhtml' ? node.localName : '';
    if (name === 'style') {
      styles.push(node.textContent);
      continue;
    }
    if (!name || DROPPED_ELEMENTS.has(name)) continue;
    if (depth >= MAX_DEPTH) {
      // Nesting this deep only slows the page down: the text stays, in one piece.
      const text = keptText(node);
      if (text) to.append(document.createTextNode(text));
      continue;
    }
    if (!KEPT_ELEMENTS.has(name)) {
      rebuild(node, to, styles, depth);
      continue;
    }
    const element = document.createElement(name);
    copyAttributes(node, element);
    to.append(element);
    rebuild(node, element, styles, depth + 1);
  }
}

// The form page's text as an element of this document (a div of class kit-form-page) holding what the
// form may show and its style rules narrowed to it. Nothing of it runs, loads from elsewhere or covers
// the page around it.
export function readFormPage(html) {
  const text = String(html ?? '');
  const page = document.createElement('div');
  page.className = 'kit-form-page';
  if (nestsDeeperThan(text, MAX_DEPTH)) {
    // Only the words of such a page are shown, never its markup.
    const words = text.replace(/<(script|style)\b[\s\S]*?<\/\1\s*>/gi, '').replace(/<[^>]*>?/g, '');
    const note = document.createElement('p');
    note.textContent = '表样页面的元素嵌套过深，只显示其中的文字';
    page.append(note, document.createTextNode(words));
    return page;
  }
  const parsed = new DOMParser().parseFromString(text, 'text/html');
  const styles = [];
  rebuild(parsed.head, page, styles);
  rebuild(parsed.body, page, styles);
  const rules = styles.map((text) => keptStyleRules(text, '.kit-form-page')).join('');
  if (rules) {
    const style = document.createElement('style');
    style.textContent = rules;
    page.prepend(style);
  }
  return page;
}
