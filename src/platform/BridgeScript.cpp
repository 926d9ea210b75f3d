/*
 * Builds the script that gives pages their bridge and splices it into HTML text. The script is
 * three raw pieces with two names from BridgeKeys.h set between them, so page and server agree on
 * the header and the storage member. In the page it wraps fetch, XMLHttpRequest, link clicks, a
 * frame's src and window.status; the bridge's own posts go through the wrapped XMLHttpRequest and
 * so get the secret like other requests. The injection searches a lowered copy of the page but
 * cuts the original, which makes equal positions in both a condition of the code.
 */
#include "platform/BridgeScript.h"

#include "platform/BridgeKeys.h"
#include "util/AsciiText.h"

namespace {

// Written for any browser of the last decade: no modules, no arrow functions. It holds no secret: a
// browser on --headless keeps it in our origin's storage (the one-time address put it there) and this
// script adds it to every request the page makes to our origin; the window's engine adds it itself.
constexpr const char* kBridgeScriptStart = R"JS((function () {
  'use strict';
  if (window.__tabronBridge) return;
  var statusText = '';
  var SECRET_HEADER = ')JS";
// Closes the quote that the first piece left open after the header's name and opens the one for
// the storage name. The pieces make sense only in this order.
constexpr const char* kBridgeScriptStorage = R"JS(', SECRET_NAME = ')JS";
// Setting window.status runs onStatusTextChange inside the setter: "Local..." reads Run, Method
// and Parameter, posts them synchronously and fills Get before the assignment returns, so an
// asynchronous post would break the pages. If one of the three fields is missing, nothing is
// posted. XMLHttpRequest's open notes whether the address is ours, because send no longer sees it,
// and send adds the header, which is allowed only after open. A frame's src waits for a grant, so
// __tabronWanted keeps the latest wish and a late answer for an earlier one is dropped. The text
// must not contain the raw string's end mark.
constexpr const char* kBridgeScriptBody = R"JS(';

  // The secret our origin's storage keeps; null where there is none (the window, another browser).
  function readSecret() {
    try {
      return window.localStorage.getItem(SECRET_NAME) || window.sessionStorage.getItem(SECRET_NAME);
    } catch (e) {
      return null;
    }
  }

  function isOurs(url) {
    try {
      return new URL(url, location.href).origin === location.origin;
    } catch (e) {
      return false;
    }
  }

  // Every request of the page to our origin carries the secret, whoever makes it.
  var nativeFetch = window.fetch;
  if (nativeFetch) {
    window.fetch = function (input, init) {
      var secret = readSecret();
      if (!secret) return nativeFetch.apply(this, arguments);
      var request;
      try {
        request = new Request(input, init);
      } catch (e) {
        return nativeFetch.apply(this, arguments);
      }
      if (isOurs(request.url)) request.headers.set(SECRET_HEADER, secret);
      return nativeFetch.call(this, request);
    };
  }
  var nativeOpen = XMLHttpRequest.prototype.open;
  var nativeSend = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (method, url) {
    this.__tabronOurs = isOurs(url);
    return nativeOpen.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function () {
    var secret = readSecret();
    if (secret && this.__tabronOurs) this.setRequestHeader(SECRET_HEADER, secret);
    return nativeSend.apply(this, arguments);
  };

  // The browser follows a link to a file of the user's data, or loads it into a frame, without any
  // header of ours: the page asks for a grant for that one file first and gives the browser that.
  var FILE_PATH = '/.tabron/file/';
  function findUserFile(url) {
    if (!url || !readSecret() || !isOurs(url)) return null;
    var address = new URL(url, location.href);
    return address.pathname.indexOf(FILE_PATH) === 0 ? address : null;
  }
  function requestGrant(address) {
    return window.fetch('/.tabron/grant', {method: 'POST', body: address.pathname, cache: 'no-store'})
      .then(function (response) { return response.ok ? response.json() : null; })
      .then(function (answer) {
        if (!answer || !answer.url) throw new Error('no grant');
        return answer.url + address.search;
      });
  }
  document.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0) return;
    var link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    var address = link ? findUserFile(link.href) : null;
    if (!address) return;
    event.preventDefault();
    requestGrant(address).then(function (url) {
      var granted = document.createElement('a');
      granted.href = url;
      if (link.hasAttribute('download')) granted.setAttribute('download', link.getAttribute('download'));
      if (link.target) granted.target = link.target;
      granted.style.display = 'none';
      document.body.appendChild(granted);
      granted.click();
      granted.remove();
    }).catch(function () { window.alert('无法打开文件：文件已不存在或程序已退出。'); });
  });
  var frameSource = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'src');
  if (frameSource && frameSource.set) {
    Object.defineProperty(HTMLIFrameElement.prototype, 'src', {
      configurable: true,
      enumerable: frameSource.enumerable,
      get: frameSource.get,
      set: function (value) {
        var frame = this;
        var address = findUserFile(String(value));
        frame.__tabronWanted = address ? address.href : null;
        if (!address) return frameSource.set.call(frame, value);
        requestGrant(address).then(function (url) {
          if (frame.__tabronWanted === address.href) frameSource.set.call(frame, url);
        }, function () {
          if (frame.__tabronWanted === address.href) frameSource.set.call(frame, 'about:blank');
        });
      }
    });
  }

  // The first element whose id or name is the given one, as the old document.all lookup finds it.
  function findElement(doc, name) {
    var all = doc.getElementsByTagName('*');
    for (var i = 0; i < all.length; i++) {
      var element = all[i];
      if (element.id === name || element.getAttribute('name') === name) return element;
    }
    return null;
  }

  // The kind of element the bridge reads and writes; '' for any other.
  function kindOf(element) {
    var tag = element.tagName.toUpperCase();
    if (tag === 'INPUT') {
      var type = String(element.type).toUpperCase();
      if (type === 'TEXT' || type === 'HIDDEN') return 'value';
      if (type === 'CHECKBOX' || type === 'RADIO') return 'checked';
      return '';
    }
    if (tag === 'SELECT') return 'index';
    if (tag === 'TEXTAREA') return 'value';
    return '';
  }

  // The element's text; null when it is missing or of a kind the bridge does not read.
  function getElementValue(doc, name) {
    var element = doc ? findElement(doc, name) : null;
    if (!element) return null;
    switch (kindOf(element)) {
      case 'value': return String(element.value);
      case 'checked': return element.checked ? '1' : '0';
      case 'index': return String(element.selectedIndex);
      default: return null;
    }
  }

  function setElementValue(doc, name, value) {
    var element = doc ? findElement(doc, name) : null;
    if (!element) return false;
    switch (kindOf(element)) {
      case 'value': element.value = value; return true;
      case 'checked': element.checked = value === '1'; return true;
      case 'index':
        var index = parseInt(value, 10);
        element.selectedIndex = isNaN(index) ? 0 : index;
        return true;
      default: return false;
    }
  }

  // The document of the top page's own frame "Agency" (frames nested deeper are not searched).
  function getAgencyDocument() {
    try {
      var frames = window.top.frames;
      for (var i = 0; i < frames.length; i++) {
        if (frames[i].name === 'Agency') return frames[i].document;
      }
    } catch (e) {}
    return null;
  }

  // Posts synchronously, so that the page's next statement finds the answer; null on failure.
  function post(path, body) {
    try {
      var request = new XMLHttpRequest();
      request.open('POST', path, false);
      request.setRequestHeader('Content-Type', 'application/json; charset=utf-8');
      request.send(body);
      return request.status === 200 ? request.responseText : null;
    } catch (e) {
      return null;
    }
  }

  function onStatusTextChange(text) {
    var agency = getAgencyDocument();
    if (!agency) return;
    setElementValue(agency, 'Target', 'local');
    if (text !== 'Local...') return;
    var run = getElementValue(agency, 'Run');
    if (run === null) return;
    var method = getElementValue(agency, 'Method');
    if (method === null) return;
    var parameter = getElementValue(agency, 'Parameter');
    if (parameter === null) return;
    var reply = post('/.tabron/bridge', JSON.stringify({run: run, method: method, parameter: parameter}));
    // A bridge that cannot be reached gives no reply rather than a stale one.
    setElementValue(agency, 'Get', reply === null ? '' : reply);
  }

  Object.defineProperty(window, '__tabronBridge', {value: true});
  Object.defineProperty(window, 'status', {
    configurable: true,
    get: function () { return statusText; },
    set: function (value) {
      statusText = String(value);
      onStatusTextChange(statusText);
    }
  });
  var external = window.external;
  if (!external || typeof external !== 'object') {
    external = {};
    Object.defineProperty(window, 'external', {configurable: true, value: external});
  }
  external.WobbleWnd = function () { post('/.tabron/wobble', '{}'); };
})();
)JS";

}  // namespace

// Joins the pieces so that the page reads var SECRET_HEADER = 'X-Tabron-Secret', SECRET_NAME =
// 'tabron-secret'; both names land unescaped in single-quoted JS texts, so neither may hold a
// quote, a backslash or a line break.
std::string GetBridgeScript() {
    // Built on the first call and kept; the language makes this initialization safe when several
    // threads arrive at once. The leading std::string is needed because two plain character
    // pointers cannot be added.
    static const std::string script = std::string(kBridgeScriptStart) + kBridgeSecretHeader +
                                      kBridgeScriptStorage + kSecretStorageName + kBridgeScriptBody;
    // The caller gets a copy, so changing it leaves the kept text as it is.
    return script;
}

namespace {

// Finds the first tag of that name (case ignored) and answers the position just after its '>'.
size_t FindEndOfOpeningTag(const std::string& lowerHtml, const std::string& name) {
    // The name must be given in lower case and without '<', since the text searched is lowered
    // already; "!doctype" works the same way as "head".
    const std::string open = "<" + name;
    // A hit that turns out to be a longer name is passed over, and the search resumes one
    // character further on.
    for (size_t at = lowerHtml.find(open); at != std::string::npos; at = lowerHtml.find(open, at + 1)) {
        size_t after = at + open.size();
        // The text ends right after the name, so the tag has no '>' and no later hit can fit; this
        // also keeps the read below within the text.
        if (after >= lowerHtml.size())
            return std::string::npos;
        char next = lowerHtml[after];
        // The name must end here. For "head", "<header>" has 'e' at this place and is skipped,
        // while "<head>" and "<head lang=..." are taken.
        if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/') {
            // Searching from `after` itself, not one past it, finds the '>' of a bare tag: in
            // "<head>" at position 0, `after` and `close` are both 5 and the answer is 6.
            size_t close = lowerHtml.find('>', after);
            // An unclosed tag must stay npos: npos + 1 wraps round to 0, which the caller would
            // take for a real position at the start of the page.
            return close == std::string::npos ? std::string::npos : close + 1;
        }
    }
    return std::string::npos;
}

}  // namespace

// Tries the tags from the innermost place outwards and takes the first that is found; the page's
// own text, letter case included, is passed on unchanged around the new element.
std::string InjectBridgeScript(const std::string& html, const std::string& script) {
    // Positions found in this copy are used to cut `html`, so lowering must not add or drop a
    // byte; a conversion that changes the length of non-ASCII text would put the script in the
    // wrong place.
    std::string lower = ToLowerAscii(html);
    size_t at = FindEndOfOpeningTag(lower, "head");
    if (at == std::string::npos)
        at = FindEndOfOpeningTag(lower, "html");
    // Going after the doctype matters: a script ahead of it would make browsers lay the page out
    // in quirks mode. In "<!doctype html>" the '>' is at 14, so the script goes in at 15.
    if (at == std::string::npos)
        at = FindEndOfOpeningTag(lower, "!doctype");
    // A fragment with none of the three tags, or an empty page, still gets the script, in front of
    // whatever there is.
    if (at == std::string::npos)
        at = 0;
    // `script` goes in as it is, so it must not contain a closing script tag, which would end the
    // element early and show the rest as page text.
    return html.substr(0, at) + "<script>" + script + "</script>" + html.substr(at);
}
