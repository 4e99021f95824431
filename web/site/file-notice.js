// Browsers refuse to load a page's modules from file://, so opened as a file
// gridwhirl would show its buttons and do nothing. This classic script still
// runs there and says how to serve the folder instead.
// @ts-check
'use strict';
if (location.protocol === 'file:') {
  document.addEventListener('DOMContentLoaded', function () {
    var toolbar = document.getElementById('toolbar');
    if (toolbar) toolbar.hidden = true;
    var message = document.getElementById('message');
    if (!message) return;
    /** @param {string} text */
    var code = function (text) {
      var element = document.createElement('code');
      element.textContent = text;
      return element;
    };
    message.replaceChildren(
      'gridwhirl has to be served over http, not opened as a file: browsers do not load its modules from file://. ',
      'In a terminal, in the folder that holds this page, run ',
      code('python3 -m http.server'),
      ' and open ',
      code('http://localhost:8000/'),
      '.',
    );
    message.classList.add('lasting');
    message.hidden = false;
  });
}
