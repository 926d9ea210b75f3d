// Texts as the user reads them.

const pad = (n, width = 2) => String(n).padStart(width, '0');

// "YYYY-MM-DD HH:MM:SS" in local time for milliseconds since 1970; "" for empty or 0.
export function formatTime(ms) {
  if (ms === null || ms === undefined || ms === '' || Number(ms) === 0) return '';
  const number = Number(ms);
  if (!Number.isFinite(number)) return String(ms);
  const d = new Date(number);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

// "YYYY-MM-DD" of the same.
export function formatDate(ms) {
  return formatTime(ms).slice(0, 10);
}

// Thousands separated, `digits` decimals when given; the text as it stands when it is no number.
export function formatNumber(value, digits = null) {
  if (value === null || value === undefined || value === '') return '';
  const number = Number(value);
  if (!Number.isFinite(number)) return String(value);
  const options = digits === null ? { maximumFractionDigits: 10 } : { minimumFractionDigits: digits, maximumFractionDigits: digits };
  return number.toLocaleString('zh-CN', options);
}

// Writes text to the clipboard; true when it got there. The clipboard API needs a focused document,
// so the old copy command stands behind it.
export async function copyText(text) {
  try {
    if (navigator.clipboard && window.isSecureContext) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch (e) { /* tried below */ }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  const holder = document.querySelector('dialog[open]') || document.body;
  const focused = document.activeElement;
  holder.appendChild(area);
  area.select();
  let done = false;
  try { done = document.execCommand('copy'); } catch (e) { done = false; }
  area.remove();
  if (focused && focused.focus) focused.focus();
  return done;
}
