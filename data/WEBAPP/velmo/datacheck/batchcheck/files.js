// A file that an export command wrote into the program folder and named by its path in the reply:
// offered like the files of a save dialog, through the program's file address.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

// The path below the program folder of a written file: from its Export or temp folder on.
export function programRelativePath(path) {
  const text = String(path).replace(/\\/g, '/');
  const match = /\/(export|temp)\//i.exec(text);
  return match ? text.slice(match.index + 1) : '';
}

export function offerWrittenFile(reply, near) {
  if (reply.files && reply.files.length) return kit.offerFiles(reply.files, near);
  const relative = programRelativePath(reply.value);
  const name = relative.split('/').pop() || String(reply.value);
  const url = relative ? '/.tabron/file/' + relative.split('/').map(encodeURIComponent).join('/') : '';
  return kit.offerFiles([{ name, url }], near);
}
