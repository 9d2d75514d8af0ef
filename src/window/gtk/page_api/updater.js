// The update service's page interface; adds itself to the page-wide object
// only when that object exists.
(function () {
    'use strict';
    var api = window.__ORVA__;
    if (!api || !api.core || api.updater) {
        return;
    }
    var invoke = api.core.invoke;
    Object.defineProperty(api, 'updater', {
        enumerable: true,
        value: Object.freeze({
            check: function () { return invoke('updater:check', {}); },
            downloadAndInstall: function () { return invoke('updater:download_and_install', {}); },
        }),
    });
    Object.freeze(api);
})();
