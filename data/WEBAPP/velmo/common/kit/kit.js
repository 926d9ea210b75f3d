// The page kit: every page imports it as one module.
//   import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

export { call, callRows, CommandError, Reply, splitCommandName, parseReplyText, announceChange } from './bridge.js';
export { showMessage, showError, hideMessage, clearNear, showNear, describeError } from './message.js';
export { withWait } from './wait.js';
export { openDialog, confirmAction, alertMessage } from './dialog.js';
export { FormView, openFormDialog, checkFieldValue } from './form.js';
export { DataTable, listQuery, listParameter, compareValues } from './table.js';
export { TreeView, buildTreeByParent, buildTreeByCode } from './tree.js';
export { openFile, deliverFile, uploadFile, offerFiles, fileAddress, programFolder, dialogFilter } from './files.js';
export { initPage, callLong, getMode, loadMode, catchStrayRefusals, guardLeaving } from './page.js';
export { formatTime, formatDate, formatNumber, copyText } from './format.js';
export { el } from './dom.js';
export { readFormPage } from './formpage.js';
