// The manifests as compact constants: each manifest's command names (every
// command gets an allow/deny pair by the naming rule), the members of its
// default group, and the few permissions the rule does not give.
#pragma once

#include <span>
#include <string_view>

namespace norva::context {

using Names = std::span<const std::string_view>;

// A permission the naming rule does not produce: one identifier with at most one allowed command,
// at most one denied command and any number of URL scope values. An empty string stands for no
// command, so an entry can carry scope alone, as allow-default-urls does with both command fields
// empty.
struct ExtraPermission {
  // Written without the manifest key and in the same hyphenated form as default-group members, for
  // example allow-ask inside dialog; a default group can list it by that name, as opener's lists
  // allow-default-urls.
  std::string_view identifier;
  std::string_view allows;  // one command, or empty
  std::string_view denies;  // one command, or empty
  // Empty in every extra except allow-default-urls, whose four patterns come from
  // kOpenerDefaultUrls.
  Names scope_urls;         // each becomes a scope value {"url": ...}
};

// One manifest as constant views: its key, the commands that get rule-made allow/deny pairs, the
// names in its default group and its extra permissions. Every span points at an inline constexpr
// array below that lasts for the whole program, so a spec can be copied freely.
struct ManifestSpec {
  // Either core, the group that gathers the core areas, core:<area> for one of the shell's own
  // areas, or a plugin name: dialog, opener or shell.
  std::string_view key;
  // Snake-case names exactly as the page calls them; empty for core, which therefore has no
  // command permissions of its own.
  Names commands;
  // Permission names rather than commands: allow-<command> with underscores turned into hyphens
  // (remove_at becomes allow-remove-at), an extra's identifier, or, for core only, another
  // manifest's key followed by :default.
  Names default_members;
  // Empty for every manifest except dialog and opener.
  std::span<const ExtraPermission> extras;
};

// Each member is one core:<area> key from kManifestSpecs followed by :default, and each of the
// nine areas appears exactly once, in an order that differs from kManifestSpecs.
inline constexpr std::string_view kCoreMembers[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// Sixteen commands in byte-wise alphabetical order, as every command list in this file is; only
// eight of them have a member in the default group below.
inline constexpr std::string_view kAppCommands[] = {"app_hide",
                                                    "app_show",
                                                    "bundle_type",
                                                    "default_window_icon",
                                                    "exit",
                                                    "fetch_data_store_identifiers",
                                                    "identifier",
                                                    "name",
                                                    "register_listener",
                                                    "remove_data_store",
                                                    "remove_listener",
                                                    "set_app_theme",
                                                    "set_dock_visibility",
                                                    "supports_multiple_windows",
                                                    "trellis_version",
                                                    "version"};
// The eight are the read-only queries (version, name, trellis_version, identifier, bundle_type,
// supports_multiple_windows) plus listener registration and removal. app_hide, app_show, exit,
// set_app_theme, set_dock_visibility, default_window_icon and both data-store commands get only
// their rule-made pairs.
inline constexpr std::string_view kAppMembers[] = {
    "allow-version",         "allow-name",
    "allow-trellis-version", "allow-identifier",
    "allow-bundle-type",     "allow-register-listener",
    "allow-remove-listener", "allow-supports-multiple-windows"};

// Four commands, all four of them in the default group below.
inline constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// The same four names as kEventCommands in another order; emit_to shows the rule's hyphen form,
// allow-emit-to.
inline constexpr std::string_view kEventMembers[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                                     "allow-emit-to"};

// Five commands; the default group covers every one.
inline constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba",
                                                      "size"};
// from_bytes and from_path become allow-from-bytes and allow-from-path; the other three keep their
// single word.
inline constexpr std::string_view kImageMembers[] = {"allow-new", "allow-from-bytes",
                                                     "allow-from-path", "allow-rgba", "allow-size"};

// Twenty-two commands, including the two that end in _for_nsapp.
inline constexpr std::string_view kMenuCommands[] = {"append",
                                                     "create_default",
                                                     "get",
                                                     "insert",
                                                     "is_checked",
                                                     "is_enabled",
                                                     "items",
                                                     "new",
                                                     "popup",
                                                     "prepend",
                                                     "remove",
                                                     "remove_at",
                                                     "set_accelerator",
                                                     "set_as_app_menu",
                                                     "set_as_help_menu_for_nsapp",
                                                     "set_as_window_menu",
                                                     "set_as_windows_menu_for_nsapp",
                                                     "set_checked",
                                                     "set_enabled",
                                                     "set_icon",
                                                     "set_text",
                                                     "text"};
// One member for each of the twenty-two menu commands, so the default group covers the whole list;
// the order here follows no rule shown in this file.
inline constexpr std::string_view kMenuMembers[] = {"allow-new",
                                                    "allow-append",
                                                    "allow-prepend",
                                                    "allow-insert",
                                                    "allow-remove",
                                                    "allow-remove-at",
                                                    "allow-items",
                                                    "allow-get",
                                                    "allow-popup",
                                                    "allow-create-default",
                                                    "allow-set-as-app-menu",
                                                    "allow-set-as-window-menu",
                                                    "allow-text",
                                                    "allow-set-text",
                                                    "allow-is-enabled",
                                                    "allow-set-enabled",
                                                    "allow-set-accelerator",
                                                    "allow-set-as-windows-menu-for-nsapp",
                                                    "allow-set-as-help-menu-for-nsapp",
                                                    "allow-is-checked",
                                                    "allow-set-checked",
                                                    "allow-set-icon"};

// Eight path commands, all covered by the default group.
inline constexpr std::string_view kPathCommands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
// resolve_directory becomes allow-resolve-directory and is_absolute becomes allow-is-absolute; the
// eight members match the eight commands one to one.
inline constexpr std::string_view kPathMembers[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};

// The single resources command; its one member below puts it in the default group.
inline constexpr std::string_view kResourcesCommands[] = {"close"};
// allow-close is the rule's name for close.
inline constexpr std::string_view kResourcesMembers[] = {"allow-close"};

// Twelve tray commands, every one of them listed in the default group below.
inline constexpr std::string_view kTrayCommands[] = {"get_by_id",
                                                     "new",
                                                     "remove_by_id",
                                                     "set_icon",
                                                     "set_icon_as_template",
                                                     "set_icon_with_as_template",
                                                     "set_menu",
                                                     "set_show_menu_on_left_click",
                                                     "set_temp_dir_path",
                                                     "set_title",
                                                     "set_tooltip",
                                                     "set_visible"};
// Long names keep every word: set_show_menu_on_left_click becomes
// allow-set-show-menu-on-left-click.
inline constexpr std::string_view kTrayMembers[] = {"allow-new",
                                                    "allow-get-by-id",
                                                    "allow-remove-by-id",
                                                    "allow-set-icon",
                                                    "allow-set-menu",
                                                    "allow-set-tooltip",
                                                    "allow-set-title",
                                                    "allow-set-visible",
                                                    "allow-set-temp-dir-path",
                                                    "allow-set-icon-as-template",
                                                    "allow-set-icon-with-as-template",
                                                    "allow-set-show-menu-on-left-click"};

// Eighteen commands; only four of them reach the default group.
inline constexpr std::string_view kWebviewCommands[] = {"clear_all_browsing_data",
                                                        "create_webview",
                                                        "create_webview_window",
                                                        "get_all_webviews",
                                                        "internal_toggle_devtools",
                                                        "print",
                                                        "reparent",
                                                        "set_webview_auto_resize",
                                                        "set_webview_background_color",
                                                        "set_webview_focus",
                                                        "set_webview_position",
                                                        "set_webview_size",
                                                        "set_webview_zoom",
                                                        "webview_close",
                                                        "webview_hide",
                                                        "webview_position",
                                                        "webview_show",
                                                        "webview_size"};
// These are listing webviews, reading a webview's position and size, and internal_toggle_devtools.
// Every create, set_webview_*, show, hide, close, reparent, print and clear_all_browsing_data
// command is left out of the default group.
inline constexpr std::string_view kWebviewMembers[] = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
    "allow-internal-toggle-devtools"};

// Seventy-nine window commands; twenty-eight of them have a member in the default group.
inline constexpr std::string_view kWindowCommands[] = {"activity_name",
                                                       "available_monitors",
                                                       "center",
                                                       "close",
                                                       "create",
                                                       "current_monitor",
                                                       "cursor_position",
                                                       "destroy",
                                                       "get_all_windows",
                                                       "hide",
                                                       "inner_position",
                                                       "inner_size",
                                                       "internal_toggle_maximize",
                                                       "is_always_on_top",
                                                       "is_closable",
                                                       "is_decorated",
                                                       "is_enabled",
                                                       "is_focused",
                                                       "is_fullscreen",
                                                       "is_maximizable",
                                                       "is_maximized",
                                                       "is_minimizable",
                                                       "is_minimized",
                                                       "is_resizable",
                                                       "is_visible",
                                                       "maximize",
                                                       "minimize",
                                                       "monitor_from_point",
                                                       "outer_position",
                                                       "outer_size",
                                                       "primary_monitor",
                                                       "request_user_attention",
                                                       "scale_factor",
                                                       "scene_identifier",
                                                       "set_always_on_bottom",
                                                       "set_always_on_top",
                                                       "set_background_color",
                                                       "set_badge_count",
                                                       "set_badge_label",
                                                       "set_closable",
                                                       "set_content_protected",
                                                       "set_cursor_grab",
                                                       "set_cursor_icon",
                                                       "set_cursor_position",
                                                       "set_cursor_visible",
                                                       "set_decorations",
                                                       "set_effects",
                                                       "set_enabled",
                                                       "set_focus",
                                                       "set_focusable",
                                                       "set_fullscreen",
                                                       "set_fullscreen_on_monitor",
                                                       "set_icon",
                                                       "set_ignore_cursor_events",
                                                       "set_max_size",
                                                       "set_maximizable",
                                                       "set_min_size",
                                                       "set_minimizable",
                                                       "set_overlay_icon",
                                                       "set_position",
                                                       "set_progress_bar",
                                                       "set_resizable",
                                                       "set_shadow",
                                                       "set_simple_fullscreen",
                                                       "set_size",
                                                       "set_size_constraints",
                                                       "set_skip_taskbar",
                                                       "set_theme",
                                                       "set_title",
                                                       "set_title_bar_style",
                                                       "set_visible_on_all_workspaces",
                                                       "show",
                                                       "start_dragging",
                                                       "start_resize_dragging",
                                                       "theme",
                                                       "title",
                                                       "toggle_maximize",
                                                       "unmaximize",
                                                       "unminimize"};
// All twelve is_ queries, title, theme, the inner and outer positions and sizes, scale factor,
// cursor position, the four monitor queries, activity name, scene identifier, get_all_windows and
// internal_toggle_maximize. No set_ command is in it, and neither is create, close, destroy, show,
// hide, center, maximize, minimize, toggle_maximize, unmaximize, unminimize,
// request_user_attention or either dragging command.
inline constexpr std::string_view kWindowMembers[] = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-activity-name",
    "allow-scene-identifier",   "allow-internal-toggle-maximize"};

// "ask" and "confirm" are kinds of message box, not commands of their own.
inline constexpr std::string_view kDialogCommands[] = {"message", "open", "save"};
// All three dialog commands are in the default group; the ask and confirm permissions are not.
inline constexpr std::string_view kDialogMembers[] = {"allow-message", "allow-save", "allow-open"};
// ask and confirm have no command entry, so the rule gives them nothing. These four map both names
// onto message: the allow- pair allows it and the deny- pair denies it, with no URL scope.
inline constexpr ExtraPermission kDialogExtras[] = {{"allow-ask", "message", "", {}},
                                                    {"allow-confirm", "message", "", {}},
                                                    {"deny-ask", "", "message", {}},
                                                    {"deny-confirm", "", "message", {}}};

// Three commands; open_path has no member in the default group below.
inline constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url",
                                                       "reveal_item_in_dir"};
// Opening URLs, revealing an item in its folder, and allow-default-urls, which is not rule-made
// but the extra below; opener is the only manifest whose default group names an extra.
inline constexpr std::string_view kOpenerMembers[] = {"allow-open-url", "allow-reveal-item-in-dir",
                                                      "allow-default-urls"};
// Patterns for mailto, tel, http and https links; each becomes one scope value {"url": ...} of
// allow-default-urls.
inline constexpr std::string_view kOpenerDefaultUrls[] = {"mailto:*", "tel:*", "http://*",
                                                          "https://*"};
// Both command fields are empty: the permission allows and denies no command and carries only the
// four URL scope values.
inline constexpr ExtraPermission kOpenerExtras[] = {
    {"allow-default-urls", "", "", kOpenerDefaultUrls}};

// Five shell commands; of these, only open is in the default group.
inline constexpr std::string_view kShellCommands[] = {"execute", "kill", "open", "spawn",
                                                      "stdin_write"};
// execute, kill, spawn and stdin_write get only their rule-made pairs and stay out of the default
// group.
inline constexpr std::string_view kShellMembers[] = {"allow-open"};

// In the order the manifest map keeps them.
inline constexpr ManifestSpec kManifestSpecs[] = {
    {"core", {}, kCoreMembers, {}},
    {"core:app", kAppCommands, kAppMembers, {}},
    {"core:event", kEventCommands, kEventMembers, {}},
    {"core:image", kImageCommands, kImageMembers, {}},
    {"core:menu", kMenuCommands, kMenuMembers, {}},
    {"core:path", kPathCommands, kPathMembers, {}},
    {"core:resources", kResourcesCommands, kResourcesMembers, {}},
    {"core:tray", kTrayCommands, kTrayMembers, {}},
    {"core:webview", kWebviewCommands, kWebviewMembers, {}},
    {"core:window", kWindowCommands, kWindowMembers, {}},
    {"dialog", kDialogCommands, kDialogMembers, kDialogExtras},
    {"opener", kOpenerCommands, kOpenerMembers, kOpenerExtras},
    {"shell", kShellCommands, kShellMembers, {}},
};

}  // namespace norva::context
