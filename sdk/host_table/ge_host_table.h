/* The C boundary between a host application and a plug-in module.
 *
 * The host hands the module one GeHostTable at load (c4d_main action 1). Contracts:
 * - The table starts with its size; a module reads no entry that lies beyond it. The table only grows at
 *   its end: a later version appends entries and never moves or removes one. A module that needs an entry
 *   the host's table lacks (beyond `size`, or NULL) MUST fail its load and name the entry.
 * - Texts cross as NUL-terminated UTF-8. Texts the host returns as `char*` are the caller's and MUST be
 *   released with `text_free`; `const char*` results are borrowed, valid as each entry says.
 * - Host objects are opaque handles. The module never sees a host type; the host never sees a C++ type.
 * - Callbacks the module gives the host (commands, dialogs, threads) carry a `user` pointer that the host
 *   passes back unchanged; callback structs MUST outlive every object registered with them.
 * - Nothing throws across this boundary in either direction.
 * - Unless an entry says otherwise it may be called only on the host's GUI thread (the thread that calls
 *   c4d_main). Entries marked [any thread] may be called from any thread.
 */
#ifndef GE_HOST_TABLE_H
#define GE_HOST_TABLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GE_HOST_TABLE_VERSION 1u
#define GE_HOST_API_VERSION 15000 /* the API version this host implements */

/* c4d_main actions */
#define GE_ACTION_LOAD 1
#define GE_ACTION_START 2
#define GE_ACTION_END 3
#define GE_ACTION_QUERY 4
#define GE_ACTION_MESSAGE 6
/* c4d_main answers: done; not done (an unknown action, a message the module did not handle, an end that
 * failed); the load refused; and the module's answer to GE_ACTION_QUERY */
#define GE_ENTRY_DONE 1
#define GE_ENTRY_NOT_DONE (-1)
#define GE_ENTRY_LOAD_REFUSED (-3)
#define GE_ENTRY_QUERY_ANSWER 5
/* GE_ACTION_MESSAGE ids: a message that asks nothing of the module, and the request to load its resources */
#define GE_PLUGIN_MESSAGE_NONE 0
#define GE_PLUGIN_MESSAGE_LOAD_RESOURCES 1

typedef struct GeHostSettings GeHostSettings;   /* key/value container; also every host message */
typedef struct GeHostFile GeHostFile;
typedef struct GeHostFolderScan GeHostFolderScan;
typedef struct GeHostThread GeHostThread;
typedef struct GeHostImage GeHostImage;         /* 24-bit bitmap; also a command icon */
typedef struct GeHostDialog GeHostDialog;
typedef struct GeHostElement GeHostElement;     /* a custom element of a dialog */
typedef struct GeHostScene GeHostScene;         /* a document */
typedef struct GeHostNode GeHostNode;           /* a material or a shader in a document */
typedef struct GeHostChannel GeHostChannel;     /* a channel of a material */
typedef struct GeHostValue GeHostValue;         /* a typed parameter value */

/* A command the module registers. Called on the GUI thread. `destroy` is the deleter: the host calls it
 * exactly once, when it no longer needs the object (at the latest before it unloads the module). */
typedef struct GeCommandCallbacks {
  int32_t (*execute)(void* user, GeHostScene* document);
  int32_t (*restore_layout)(void* user, void* layout_data);
  void (*destroy)(void* user);
} GeCommandCallbacks;

/* A dialog the module owns. Every message for the dialog, of every kind, arrives through `message` on the
 * GUI thread; the message's kind is the settings id (GE_MSG_*), its fields are keys of the container. */
typedef struct GeDialogCallbacks {
  int32_t (*message)(void* user, GeHostSettings* message, GeHostSettings* result);
} GeDialogCallbacks;

/* A worker thread. `body` runs on a thread of the host's; the others may be called on any thread. */
typedef struct GeThreadCallbacks {
  void (*body)(void* user);
  int32_t (*break_requested)(void* user);
  const char* (*name)(void* user);
} GeThreadCallbacks;

/* X(result, name, parameters): the table's entries in table order. Append only. */
#define GE_HOST_TABLE_ENTRIES(X)                                                                          \
  /* --- general --- */                                                                                   \
  X(void, console_print, (const char* line))                          /* [any thread] one console line */ \
  X(int32_t, message_box, (const char* text, int32_t style))          /* [any thread] modal; the answer */ \
  X(void, open_url, (const char* url))                                                                    \
  X(void*, mem_alloc, (size_t size, const char* file, int32_t line))  /* [any thread] zero-filled */      \
  X(void, mem_free, (void* memory))                                   /* [any thread] NULL is fine */     \
  X(void, text_free, (char* text))                                    /* [any thread] */                  \
  X(char*, host_folder, (int32_t kind))                               /* [any thread] path of a folder */ \
  X(int32_t, path_exists, (const char* path, int32_t must_be_folder)) /* [any thread] */                  \
  X(int32_t, create_folder, (const char* path))                       /* [any thread] one level only */   \
  X(void, post_core_message, (int32_t id, intptr_t p1, intptr_t p2))  /* [any thread] queued for GUI */   \
  X(void, request_redraw, (int32_t flags))                            /* [any thread] queued for GUI */   \
  X(int32_t, run_command, (int32_t id, int32_t sub_id))                                                   \
  X(void, status_busy, (void))                                        /* [any thread] */                  \
  X(void, status_idle, (void))                                        /* [any thread] */                  \
  X(int32_t, show_image_file, (const char* path))                                                         \
  X(void, set_pointer_kind, (int32_t kind))                                                               \
  X(int32_t, load_plugin_resources, (const char* plugin_folder))                                          \
  /* --- settings containers --- */                                                                      \
  X(GeHostSettings*, settings_new, (int32_t id))                                                          \
  X(void, settings_free, (GeHostSettings* settings))                                                      \
  X(int32_t, settings_id, (const GeHostSettings* settings))                                               \
  X(int32_t, settings_get_int, (const GeHostSettings* settings, int32_t key, int32_t fallback))           \
  X(intptr_t, settings_get_wide, (const GeHostSettings* settings, int32_t key, intptr_t fallback))        \
  X(void, settings_set_bool, (GeHostSettings* settings, int32_t key, int32_t value))                      \
  X(void, settings_set_text, (GeHostSettings* settings, int32_t key, const char* text))                   \
  /* --- files (any thread) --- */                                                                        \
  X(GeHostFile*, file_new, (void))                                                                        \
  X(int32_t, file_open, (GeHostFile* file, const char* path, int32_t mode, int32_t error_dialog,          \
                         int32_t byte_order, int32_t type, int32_t creator))                               \
  X(int32_t, file_close, (GeHostFile* file))                                                              \
  X(void, file_free, (GeHostFile* file))                                                                  \
  /* --- folder scans (any thread) --- */                                                                 \
  X(GeHostFolderScan*, scan_new, (void))                                                                  \
  X(int32_t, scan_begin, (GeHostFolderScan* scan, const char* folder, int32_t flags))                     \
  X(int32_t, scan_next, (GeHostFolderScan* scan))                                                         \
  X(const char*, scan_entry_name, (const GeHostFolderScan* scan)) /* valid until the next scan call */    \
  X(int32_t, scan_entry_is_folder, (const GeHostFolderScan* scan))                                        \
  X(void, scan_free, (GeHostFolderScan* scan))                                                            \
  /* --- threads (any thread) --- */                                                                      \
  X(GeHostThread*, thread_new, (const GeThreadCallbacks* callbacks, void* user))                          \
  X(int32_t, thread_start, (GeHostThread* thread, int32_t mode, int32_t priority))                        \
  X(int32_t, thread_is_running, (GeHostThread* thread))                                                   \
  X(void, thread_wait, (GeHostThread* thread))     /* returns once the body has ended; not from itself */ \
  X(void, thread_free, (GeHostThread* thread))     /* waits for a running body first */                   \
  /* --- bitmaps (any thread) --- */                                                                      \
  X(GeHostImage*, image_new, (void))                                                                      \
  X(void, image_free, (GeHostImage* image))                                                               \
  X(int32_t, image_init, (GeHostImage* image, int32_t width, int32_t height, int32_t depth, int32_t flags)) \
  X(int32_t, image_width, (const GeHostImage* image))                                                     \
  X(int32_t, image_height, (const GeHostImage* image))                                                    \
  X(int32_t, image_load, (GeHostImage* image, const char* path, int32_t frame, int32_t flags))            \
  X(int32_t, image_read_run, (const GeHostImage* image, int32_t x, int32_t y, int32_t count,              \
                              uint8_t* buffer, int32_t bytes_per_pixel, int32_t colour_mode, int32_t flags)) \
  X(int32_t, image_write_run, (GeHostImage* image, int32_t x, int32_t y, int32_t count,                   \
                               const uint8_t* buffer, int32_t bytes_per_pixel, int32_t colour_mode,        \
                               int32_t flags))                                                             \
  X(int32_t, image_save, (const GeHostImage* image, const char* path, int32_t format, int32_t flags))     \
  /* --- commands --- */                                                                                  \
  X(int32_t, register_command, (int32_t id, const char* name, int32_t info, GeHostImage* icon,            \
                                const char* help, const GeCommandCallbacks* callbacks, void* user))        \
  /* --- dialogs --- */                                                                                   \
  X(GeHostDialog*, dialog_new, (const GeDialogCallbacks* callbacks, void* user))                          \
  X(void, dialog_free, (GeHostDialog* dialog))     /* closes an open window first, without messages */    \
  X(int32_t, dialog_open, (GeHostDialog* dialog, int32_t type, int32_t plugin_id, int32_t x, int32_t y,   \
                           int32_t width, int32_t height, int32_t sub_id))                                 \
  X(int32_t, dialog_restore, (GeHostDialog* dialog, int32_t plugin_id, int32_t sub_id, void* layout_data)) \
  X(int32_t, dialog_close, (GeHostDialog* dialog))                                                        \
  X(void, dialog_set_title, (GeHostDialog* dialog, const char* title))                                    \
  X(void, menu_clear, (GeHostDialog* dialog))                                                             \
  X(void, menu_begin_sub, (GeHostDialog* dialog, const char* title))                                      \
  X(void, menu_add_item, (GeHostDialog* dialog, int32_t id, const char* text))                            \
  X(void, menu_end_sub, (GeHostDialog* dialog))                                                           \
  X(void, menu_finish, (GeHostDialog* dialog))                                                            \
  X(int32_t, group_begin, (GeHostDialog* dialog, int32_t id, int32_t flags, int32_t columns, int32_t rows, \
                           const char* title, int32_t group_flags, int32_t width, int32_t height))         \
  X(int32_t, group_end, (GeHostDialog* dialog))                                                           \
  X(void, group_set_border, (GeHostDialog* dialog, int32_t left, int32_t top, int32_t right, int32_t bottom)) \
  X(int32_t, group_clear, (GeHostDialog* dialog, int32_t id))                                             \
  X(int32_t, layout_refresh, (GeHostDialog* dialog, int32_t id))                                          \
  X(int32_t, add_push_button, (GeHostDialog* dialog, int32_t id, int32_t flags, int32_t width,            \
                               int32_t height, const char* text))                                          \
  X(int32_t, add_label, (GeHostDialog* dialog, int32_t id, int32_t flags, int32_t width, int32_t height,  \
                         const char* text, int32_t border))                                                \
  X(int32_t, add_text_field, (GeHostDialog* dialog, int32_t id, int32_t flags, int32_t width,             \
                              int32_t height, int32_t edit_flags))                                         \
  X(int32_t, add_slider_field, (GeHostDialog* dialog, int32_t id, int32_t flags, int32_t width,           \
                                int32_t height))                                                           \
  X(int32_t, add_horizontal_rule, (GeHostDialog* dialog, int32_t width, int32_t flags))                   \
  X(GeHostElement*, add_custom_element, (GeHostDialog* dialog, int32_t id, int32_t gui_type,              \
                                         const char* name, int32_t flags, int32_t min_width,               \
                                         int32_t min_height, const GeHostSettings* settings))              \
  X(int32_t, element_set_image, (GeHostElement* element, const char* picture_path, int32_t flag))         \
  X(int32_t, field_set_int, (GeHostDialog* dialog, int32_t id, int32_t value, int32_t min, int32_t max,   \
                             int32_t step))                                                                \
  X(int32_t, field_set_float, (GeHostDialog* dialog, int32_t id, double value, double min, double max,    \
                               double step, int32_t format, double min2, double max2, int32_t quadratic,   \
                               int32_t tristate))                                                          \
  X(int32_t, field_get_float, (GeHostDialog* dialog, int32_t id, double* value))                          \
  X(int32_t, field_set_text, (GeHostDialog* dialog, int32_t id, const char* text, int32_t flags,          \
                              int32_t tristate))                                                           \
  X(char*, field_get_text, (GeHostDialog* dialog, int32_t id)) /* NULL when there is no such field */     \
  /* --- documents --- */                                                                                 \
  X(GeHostScene*, active_scene, (void))                                                                   \
  X(int32_t, merge_scene, (GeHostScene* scene, const char* path, int32_t flags))                          \
  X(GeHostNode*, find_material, (GeHostScene* scene, const char* name))                                   \
  X(GeHostChannel*, material_channel, (GeHostNode* material, int32_t channel))                            \
  X(GeHostNode*, channel_shader, (GeHostChannel* channel))                                                \
  X(int32_t, node_type, (const GeHostNode* node))                                                         \
  X(GeHostValue*, value_new, (void))                                                                      \
  X(void, value_set_path, (GeHostValue* value, const char* path))                                         \
  X(void, value_free, (GeHostValue* value))                                                               \
  X(int32_t, node_set_parameter, (GeHostNode* node, int32_t parameter, const GeHostValue* value,          \
                                  int32_t flags))                                                          \
  X(int32_t, node_send_message, (GeHostNode* node, int32_t message, void* data))                          \
  X(void, material_update, (GeHostNode* material, int32_t a, int32_t b))

typedef struct GeHostTable {
  uint32_t size;    /* sizeof the host's GeHostTable */
  uint32_t version; /* GE_HOST_TABLE_VERSION of the host */
#define GE_HOST_TABLE_FIELD(result, name, parameters) result(*name) parameters;
  GE_HOST_TABLE_ENTRIES(GE_HOST_TABLE_FIELD)
#undef GE_HOST_TABLE_FIELD
} GeHostTable;

/* The module's one export. Load: p1 = API version (as an integer), p2 = const GeHostTable*, p3 = the
 * module file's path (UTF-8). Message: p1 = message id in its low 32 bits, p2 = data. */
typedef int32_t (*GeModuleEntry)(int32_t action, void* p1, void* p2, void* p3);

/* Four-character codes: the bytes of the code, most significant first. */
#define GE_FOURCC(a, b, c, d) \
  ((int32_t)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

/* Dialog message kinds (the settings id of a dialog message) and their keys. */
#define GE_MSG_LAYOUT GE_FOURCC('b', 'I', 'N', 'I')       /* build the layout, once per opened window */
#define GE_MSG_INIT_VALUES GE_FOURCC('b', 'V', 'I', 'N')  /* at every opening, after the layout */
#define GE_MSG_CORE GE_FOURCC('M', 'c', 'i', 'M')         /* a core message; its id under GE_KEY_CORE_ID */
#define GE_MSG_SYNC GE_FOURCC('s', 'y', 'n', 'c')         /* the same, delivered synchronously */
#define GE_MSG_ACTION GE_FOURCC('b', 'A', 'C', 'T')       /* a gadget or menu item was used */
#define GE_MSG_ASK_CLOSE GE_FOURCC('c', 'h', 'k', 'c')
#define GE_MSG_TIMER 10020
#define GE_MSG_DESTROY_WINDOW GE_FOURCC('d', 's', 't', 'y')
#define GE_KEY_CORE_ID GE_FOURCC('M', 'c', 'i', 'I')
#define GE_KEY_CORE_P1 GE_FOURCC('M', 'c', 'i', '1')
#define GE_KEY_CORE_P2 GE_FOURCC('M', 'c', 'i', '2')
#define GE_KEY_ELEMENT_ID GE_FOURCC('m', 'e', 'i', 'd')
#define GE_KEY_QUALIFIER GE_FOURCC('i', 'p', 'q', 'a')
/* The core message id the host sends to every open dialog for a redraw request. */
#define GE_CORE_REDRAW GE_FOURCC('R', 'd', 'r', 'w')

/* The host's numbers for what crosses the table. Both sides read these and nothing else: the module's
 * C++ layer defines its names from them, and the host compares against them. */

/* host_folder kinds */
#define GE_HOST_FOLDER_USER 8
/* message_box styles, and its answers */
#define GE_BOX_PLAIN 0
#define GE_BOX_YES_NO 36
#define GE_BOX_WARNING 48
#define GE_ANSWER_OK 1
#define GE_ANSWER_YES 6
#define GE_ANSWER_NO 7
/* GE_KEY_QUALIFIER of an action: the keys held while the gadget was used */
#define GE_QUALIFIER_SHIFT_CTRL 3
/* file_open modes, and the type and creator of the host's own files */
#define GE_FILE_READ 1
#define GE_FILE_WRITE 2
#define GE_FILE_TYPE_SCENE GE_FOURCC('C', '4', 'D', 'C')
#define GE_FILE_CREATOR GE_FOURCC('C', '4', 'D', '1')
/* thread_start modes */
#define GE_THREAD_ASYNC 1
/* bitmaps: the depth of image_init, the colour mode of pixel runs, the format of image_save */
#define GE_IMAGE_DEPTH_RGB 24
#define GE_COLOR_MODE_RGB8 4
#define GE_FORMAT_HDR 1001379 /* Radiance RGBE */
/* register_command info */
#define GE_COMMAND_HIDE_IN_MENU 0x20000000
/* dialog_open types: a non-modal window */
#define GE_DIALOG_ASYNC 20
/* Layout flags of groups and gadgets: centred, left, left and top, fill the width */
#define GE_LAYOUT_CENTER 0
#define GE_LAYOUT_LEFT 8
#define GE_LAYOUT_LEFT_TOP 9
#define GE_LAYOUT_SCALEFIT_H 56
/* add_custom_element gui types, and keys of their settings */
#define GE_GUI_PATH_FIELD 1000478
#define GE_GUI_IMAGE_BUTTON 1000479
#define GE_KEY_IS_BUTTON GE_FOURCC('b', 'u', 't', 't') /* bool: an image element acts as a button */
#define GE_KEY_TOOLTIP GE_FOURCC('t', 't', 'i', 'p')   /* text */
#define GE_KEY_PATH_SELECTS_FOLDER 10000                /* bool: a path field selects a folder */
/* field_set_float number formats */
#define GE_FORMAT_FLOAT GE_FOURCC('f', 'r', 'e', 'a')
/* Documents: the flag every merge carries, the node type of a bitmap shader and its picture parameter */
#define GE_MERGE_HOST_FLAG 0x20
#define GE_SHADER_BITMAP 5833
#define GE_PARAMETER_BITMAP_PATH 1000

#ifdef __cplusplus
}
#endif

#endif /* GE_HOST_TABLE_H */
