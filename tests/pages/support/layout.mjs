// Where a page's controls stand and what its floating notes and offers cover: the checks that showing
// a message moves nothing and hides nothing.

// Where each control of the page stands (buttons, fields, the tree), by a name of its own.
export async function controlBoxes(frame) {
  return frame.locator('body').evaluate((body) => {
    const boxes = {};
    // The page's own controls: those of a floating note or offer come and go with it.
    [...body.querySelectorAll('button:not(.kit-message-close), input, select, .kit-main')].filter((e) => !e.closest('.kit-floating')).forEach((e, i) => {
      const r = e.getBoundingClientRect();
      boxes[`${i} ${e.tagName} ${e.id || e.name || e.className || e.textContent.trim().slice(0, 8)}`] = [r.left, r.top, r.width, r.height].map(Math.round).join(',');
    });
    return boxes;
  });
}

// What a floating note or offer covers of the page's controls and words, and how far the page reaches
// past the window's right edge (a scrollbar that shifts the page).
export async function coveredAndOverflow(frame) {
  return frame.locator('body').evaluate((body) => {
    const controls = [...body.querySelectorAll('button, input, select, textarea, a[href]')]
      .filter((e) => !e.closest('.kit-floating, .kit-message-bar')).map((e) => [e, e.getBoundingClientRect()])
      .filter(([, r]) => r.width && r.height);
    // The page's words too, line by line.
    const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      if (!/\S/.test(text.data) || text.parentElement.closest('.kit-floating, .kit-message-bar, script, style, option, button')) continue;
      // A field's hint is the line its own refusal may take.
      const hint = text.parentElement.closest('.kit-field-hint');
      if (hint && hint.parentElement.querySelector('.kit-floating')) continue;
      const range = document.createRange();
      range.selectNodeContents(text);
      for (const r of range.getClientRects()) if (r.width && r.height) controls.push([text.parentElement, r]);
    }
    const covered = [];
    for (const floating of body.querySelectorAll('.kit-floating')) {
      const f = floating.getBoundingClientRect();
      for (const [e, r] of controls)
        if (f.left < r.right - 1 && r.left < f.right - 1 && f.top < r.bottom - 1 && r.top < f.bottom - 1)
          covered.push(`${floating.textContent.trim().slice(0, 20)} covers ${e.tagName} ${e.id || e.textContent.trim().slice(0, 10)}`);
    }
    return { covered, overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth };
  });
}

// Once the floating boxes have chosen their places (two frames drawn): none covers a control or a word
// of the page, and the page stays within the window's width.
export async function assertNothingCovered(page, what = '') {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const { covered, overflow } = await coveredAndOverflow(page);
  if (covered.length || overflow) throw new Error(`${what}: ${JSON.stringify({ covered, overflow })}`);
}

// How far apart two boxes stand (0 when they touch or overlap), across and down.
export const gapBetween = (a, b) => [Math.max(0, a.x - (b.x + b.width), b.x - (a.x + a.width)),
                                     Math.max(0, a.y - (b.y + b.height), b.y - (a.y + a.height))];
