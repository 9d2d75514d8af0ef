// The notification service's page interface; adds itself to the page-wide
// object only when that object exists.
(function () {
    'use strict';
    var api = window.__ORVA__;
    if (!api || !api.core || api.notification) {
        return;
    }
    var invoke = api.core.invoke;
    Object.defineProperty(api, 'notification', {
        enumerable: true,
        value: Object.freeze({
            isPermissionGranted: function () { return invoke('notification:is_permission_granted', {}); },
            requestPermission: function () { return invoke('notification:request_permission', {}); },
            notify: function (title, body) {
                return invoke('notification:notify', { title: String(title), body: body === undefined ? '' : String(body) });
            },
        }),
    });
})();
