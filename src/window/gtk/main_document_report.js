// Reports the main document's clicks and form submissions to the window shell,
// which decides where the navigation that follows may go before its request
// leaves (window/frame_attribution.h). Injected at document start into the
// top frame only, in a script world of the shell's own: the page's scripts and
// its frames see neither this code nor its message handler.
//
// A report reaches the shell before the engine asks about the navigation the
// event causes (one connection carries both, in order). It is withdrawn 100 ms
// later, and at once when the focus leaves the document (a click into a frame
// blurs the main window first), so that it cannot vouch for a later
// navigation.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.orvaPolicy;
  if (!handler) {
    return;
  }
  var last = 0;
  // Forms and documents have named properties that shadow their methods (an
  // input named "action"); this world's prototypes are out of the page's reach.
  var formAction = Object.getOwnPropertyDescriptor(HTMLFormElement.prototype, 'action').get;
  var getAttribute = Element.prototype.getAttribute;
  var hasAttribute = Element.prototype.hasAttribute;
  var querySelector = Document.prototype.querySelector;

  function post(message) {
    try {
      handler.postMessage(JSON.stringify(message));
    } catch (e) {
      // Nothing to report to: the shell then knows less, never more.
    }
  }

  function withdrawLater(id) {
    setTimeout(function () { post({k: 'end', id: id}); }, 100);
  }

  function baseTarget() {
    var base = querySelector.call(document, 'base[target]');
    return base ? getAttribute.call(base, 'target') : '';
  }

  // The link the event went through, also inside shadow roots and SVG.
  function linkOf(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeType === 1 && (node.localName === 'a' || node.localName === 'area') &&
          (node.hasAttribute('href') || node.hasAttributeNS('http://www.w3.org/1999/xlink', 'href'))) {
        return node;
      }
    }
    return null;
  }

  function hrefOf(link) {
    if (typeof link.href === 'string') {
      return link.href;
    }
    try {
      return new URL(link.href.baseVal, document.baseURI).href; // SVG <a>
    } catch (e) {
      return null;
    }
  }

  function targetOf(link) {
    var target = typeof link.target === 'string' ? link.target : (link.target && link.target.baseVal) || '';
    return target || baseTarget();
  }

  // The engine does not tell whether a clicked link asks to be downloaded.
  function downloadOf(link) {
    return link && hasAttribute.call(link, 'download') ? getAttribute.call(link, 'download') : null;
  }

  // A middle click or ctrl+click navigates in place, as an "auxclick".
  function onClick(event) {
    var link = linkOf(event);
    var id = ++last;
    post({k: 'click', id: id, href: link ? hrefOf(link) : null, target: link ? targetOf(link) : null,
          download: downloadOf(link), trusted: event.isTrusted});
    withdrawLater(id);
  }

  function onSubmit(event) {
    var form = event.target;
    var submitter = event.submitter;
    var id = ++last;
    var action = submitter && submitter.hasAttribute('formaction') ? submitter.formAction : formAction.call(form);
    var target = (submitter && submitter.getAttribute('formtarget')) || getAttribute.call(form, 'target') ||
                 baseTarget();
    post({k: 'submit', id: id, action: action, target: target, trusted: event.isTrusted});
    withdrawLater(id);
  }

  window.addEventListener('click', onClick, true);
  window.addEventListener('auxclick', onClick, true);
  window.addEventListener('submit', onSubmit, true);
  window.addEventListener('blur', function () { post({k: 'end', id: last}); });
})();
