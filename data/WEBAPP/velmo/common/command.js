// Runs a command through the frame "Agency" of the top page and answers its reply text (the empty
// text when the page has no such frame).
function callCommand(run, method, parameter) {
  var agency = null;
  for (var i = 0; i < top.frames.length; i++) {
    if (top.frames[i].name === 'Agency') agency = top.frames[i].document;
  }
  if (!agency || !agency.getElementById('Get')) return '';
  agency.getElementById('Run').value = run;
  agency.getElementById('Method').value = method;
  agency.getElementById('Parameter').value = parameter;
  window.status = 'Local...';
  return agency.getElementById('Get').value;
}

// Splits "group_method" at its first underscore and runs it.
function callCommandByName(name, parameter) {
  var at = name.indexOf('_');
  if (at < 0) return '';
  return callCommand(name.substring(0, at), name.substring(at + 1), parameter);
}
