// SPDX-License-Identifier: GPL-3.0-or-later
#include "duck_window.h"

#include "duck_face_link.h"
#include "duck_hint.h"
#include "editor_x11.h"
#include "plugin.h"
#include "pw_run_loop.h"

#include <pipewire/loop.h>
#include <spa/support/loop.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace Ombrel {

using namespace Steinberg;

namespace {

// Hosts the plugin editor in a top-level X11 window and keeps a private model in step with a link.
// Opening connects, finds the scale, builds the model and view, maps the window, attaches the view
// and then joins the loop. From then on pull copies the link's state into the model before each
// view tick, while Edits sends the user's changes the other way. The two share the gesture
// counters, which stop pull from overwriting a parameter that is being dragged. X events end in
// drain, which reports a close once.
constexpr const char* kTitle = "Ombrel Ducker";
// sizeof gives 24 bytes, 11 characters and a NUL twice over; strlen would stop at the first NUL
// and lose the class.
constexpr char kClass[] = "ombrel-duck\0ombrel-duck"; // WM_CLASS: instance, then class

// Adds no reference on success: the objects answering are members of Impl with constant counts, so
// Impl alone decides how long they live.
template <typename Interface>
tresult answer (Interface* self, const TUID iid, void** obj)
{
	if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
	{
		*obj = self;
		return kResultOk;
	}
	*obj = nullptr;
	return kNoInterface;
}

/** The value of resource name in an X resource string ("name:\tvalue" lines), or null. */
const char* resourceValue (const char* resources, const char* name)
{
	const size_t length = std::strlen (name);
	for (const char* line = resources; line && *line;)
	{
		// Matches only at the start of a line, and the colon keeps "Xft.dpi" from matching a
		// longer name that begins the same way.
		if (std::strncmp (line, name, length) == 0 && line[length] == ':')
		{
			const char* v = line + length + 1;
			while (*v == ' ' || *v == '\t')
				++v;
			// Points into the caller's string and is not cut at the line's end; the number parser
			// stops at the newline by itself.
			return v;
		}
		line = std::strchr (line, '\n');
		if (line)
			++line;
	}
	return nullptr;
}

} // namespace

float desktopScale (const char* xResources, const char* gdkScale)
{
	if (gdkScale && *gdkScale)
	{
		char* end = nullptr;
		const long whole = std::strtol (gdkScale, &end, 10);
		// The whole text must be the number: "2" gives 2, while "1.5" stops at the point and falls
		// through to the DPI, as do "0" and "5".
		if (*end == '\0' && whole >= 1 && whole <= 4)
			return static_cast<float> (whole);
	}
	const char* dpiText = resourceValue (xResources, "Xft.dpi");
	if (!dpiText)
		return 1.0f;
	char* end = nullptr;
	const double dpi = std::strtod (dpiText, &end);
	// Written as a negation so that NaN is rejected too.
	if (end == dpiText || !(dpi > 0))
		return 1.0f;
	// 96 dpi is factor 1: 144 gives 1.5, 72 gives 0.75 and is raised to 1, 480 gives 5 and is cut
	// to 4.
	const double factor = dpi / 96.0;
	return static_cast<float> (factor < 1.0 ? 1.0 : factor > 4.0 ? 4.0 : factor);
}

struct DuckWindow::Impl
{
	/** The host's side of the view: its run loop, and its size requests sizing the window. */
	class Frame : public IPlugFrame
	{
	public:
		explicit Frame (Impl& impl) : impl (impl) {}
		tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
		{
			if (!view || !newSize)
				return kInvalidArgument;
			// The window takes its new size before the view is told of it.
			impl.sizeWindow (newSize->getWidth (), newSize->getHeight ());
			view->onSize (newSize);
			return kResultTrue;
		}
		tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
		{
			// A VST3 view on Linux asks its frame for the run loop; this answer ties its timers
			// and descriptors to the caller's PipeWire loop.
			if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
			{
				*obj = static_cast<Linux::IRunLoop*> (&impl.runLoop);
				return kResultOk;
			}
			return answer<IPlugFrame> (this, iid, obj);
		}
		uint32 PLUGIN_API addRef () override { return 1; }
		uint32 PLUGIN_API release () override { return 1; }

	private:
		Impl& impl;
	};

	/** The model's edits, out to the link; a parameter inside a gesture is not pulled. */
	class Edits : public Vst::IComponentHandler
	{
	public:
		explicit Edits (Impl& impl) : impl (impl) {}
		tresult PLUGIN_API beginEdit (Vst::ParamID id) override
		{
			// The id indexes gestures, so the range check has to come first.
			if (id >= kNumParams)
				return kInvalidArgument;
			// A count, not a flag: with two overlapping gestures on one parameter, pull stays away
			// until both have ended.
			++impl.gestures[id];
			impl.link.beginEdit (static_cast<ParamId> (id));
			return kResultOk;
		}
		tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
		{
			if (id >= kNumParams)
				return kInvalidArgument;
			impl.link.performEdit (static_cast<ParamId> (id), value);
			return kResultOk;
		}
		tresult PLUGIN_API endEdit (Vst::ParamID id) override
		{
			if (id >= kNumParams)
				return kInvalidArgument;
			// An endEdit without a beginEdit must not reach -1: pull updates a parameter only at
			// exactly 0 and would skip it from then on.
			if (impl.gestures[id] > 0)
				--impl.gestures[id];
			impl.link.endEdit (static_cast<ParamId> (id));
			return kResultOk;
		}
		tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
		tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
		{
			return answer<Vst::IComponentHandler> (this, iid, obj);
		}
		uint32 PLUGIN_API addRef () override { return 1; }
		uint32 PLUGIN_API release () override { return 1; }

	private:
		Impl& impl;
	};

	Impl (DuckFaceLink& link, pw_loop* loop, std::function<void ()> onClose)
	: link (link), loop (loop), onClose (std::move (onClose)), runLoop (loop)
	{
	}

	// The loop source goes first, so drain cannot run on a closing connection. The view then
	// leaves before the model and window it uses, and the connection closes last. The null checks
	// let a half-finished open be undone the same way, and runLoop, frame and edits, being
	// members, outlive this body.
	~Impl ()
	{
		if (io)
			pw_loop_destroy_source (loop, io);
		if (editor)
		{
			editor->removed ();
			editor->release ();
		}
		if (model)
		{
			model->terminate ();
			model->release ();
		}
		if (connection)
		{
			if (window)
				xcb_destroy_window (connection, window);
			xcb_flush (connection);
			xcb_disconnect (connection);
		}
	}

	bool open (const char* display, float scaleOverride, std::string& error);
	uint32_t atom (const char* name);
	void setProperty (uint32_t property, uint32_t type, int format, const void* data, uint32_t length);
	void sizeWindow (int width, int height);
	void drain ();
	void pull ();

	DuckFaceLink& link;
	pw_loop* loop;
	std::function<void ()> onClose;
	PwRunLoop runLoop;
	// Frame, edits and the loop's callbacks all point back to this Impl, so it must stay at one
	// address.
	Frame frame {*this};
	Edits edits {*this};

	xcb_connection_t* connection = nullptr;
	uint32_t window = 0;
	uint32_t wmProtocols = 0;
	uint32_t wmDeleteWindow = 0;
	spa_source* io = nullptr;
	Plugin* model = nullptr;
	X11Editor* editor = nullptr;
	float scale = 1.0f;
	int gestures[kNumParams] = {};
	bool closeAsked = false;
	// False until the first pull, so that even an empty first source sets the hint.
	bool sourceShown = false;
	std::string source; // the sidechain source the hint shows
};

uint32_t DuckWindow::Impl::atom (const char* name)
{
	// Waits for the server's answer. The 0 asks it to create an unknown atom; a failed request
	// gives atom 0. The reply is ours to free.
	xcb_intern_atom_reply_t* reply =
	    xcb_intern_atom_reply (connection, xcb_intern_atom (connection, 0, static_cast<uint16_t> (std::strlen (name)), name),
	                           nullptr);
	const uint32_t a = reply ? reply->atom : 0;
	std::free (reply);
	return a;
}

// The length counts items of format bits, not bytes: 18 for the size hints, 1 for the process id.
void DuckWindow::Impl::setProperty (uint32_t property, uint32_t type, int format, const void* data, uint32_t length)
{
	xcb_change_property (connection, XCB_PROP_MODE_REPLACE, window, property, type, static_cast<uint8_t> (format),
	                     length, data);
}

void DuckWindow::Impl::sizeWindow (int width, int height)
{
	// The view may ask for a size before the window exists, and a negative one would wrap to a
	// huge unsigned number.
	if (!connection || !window || width <= 0 || height <= 0)
		return;
	// A fixed size: the face does not stretch, it is drawn at the desktop's factor.
	uint32_t hints[18] = {};
	hints[0] = 16 | 32; // PMinSize | PMaxSize
	// Words 5 and 6 are the minimum width and height, 7 and 8 the maximum; equal pairs fix the
	// size.
	hints[5] = hints[7] = static_cast<uint32_t> (width);
	hints[6] = hints[8] = static_cast<uint32_t> (height);
	setProperty (XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, hints, 18);
	const uint32_t size[2] = {static_cast<uint32_t> (width), static_cast<uint32_t> (height)};
	xcb_configure_window (connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
	xcb_flush (connection);
}

bool DuckWindow::Impl::open (const char* display, float scaleOverride, std::string& error)
{
	const char* name = display && *display ? display : std::getenv ("DISPLAY");
	if (!name || !*name)
	{
		error = "no X display (DISPLAY is not set): the window needs a desktop session";
		return false;
	}
	int screenNumber = 0;
	connection = xcb_connect (name, &screenNumber);
	// xcb_connect returns an object even when it fails, so the error is asked for here and the
	// destructor still disconnects.
	if (xcb_connection_has_error (connection))
	{
		error = std::string ("cannot open the X display \"") + name + "\": the window needs a desktop session";
		return false;
	}
	xcb_screen_iterator_t screens = xcb_setup_roots_iterator (xcb_get_setup (connection));
	// The number comes from the display name: ":0.1" gives 1 and steps once. With a single screen
	// that leaves rem at 0, the error below.
	for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
		xcb_screen_next (&screens);
	if (screens.rem <= 0)
	{
		error = std::string ("the X display \"") + name + "\" has no such screen";
		return false;
	}
	const xcb_screen_t* screen = screens.data;

	// The desktop's factor: Xft.dpi of the resource database (the root's RESOURCE_MANAGER),
	// unless GDK_SCALE says otherwise.
	std::string resources;
	// The limit counts 32-bit units, so up to 4 MiB are read. A missing property has format 0 and
	// leaves resources empty, which means factor 1.
	xcb_get_property_reply_t* property = xcb_get_property_reply (
	    connection,
	    xcb_get_property (connection, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1u << 20), nullptr);
	if (property && property->format == 8)
		resources.assign (static_cast<const char*> (xcb_get_property_value (property)),
		                  static_cast<size_t> (xcb_get_property_value_length (property)));
	std::free (property);
	scale = scaleOverride > 0 ? scaleOverride : desktopScale (resources.c_str (), std::getenv ("GDK_SCALE"));

	// The model: a Plugin that never processes, at the link's values.
	model = new Plugin ();
	model->initialize (nullptr);
	model->setComponentHandler (&edits);
	// Fills the model before the view is made from it. There is no window yet, so this pull does
	// not drain.
	pull ();
	editor = new X11Editor (model);
	editor->setFrame (&frame);
	// A view that refuses the factor is recorded at 1, and its size is read only after this is
	// settled.
	if (editor->setContentScaleFactor (scale) != kResultTrue)
		scale = 1.0f;
	const int width = editor->frameWidth ();
	const int height = editor->frameHeight ();

	window = xcb_generate_id (connection);
	// The values must follow the order of their mask bits: background pixel, then event mask.
	const uint32_t values[2] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
	xcb_create_window (connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, static_cast<uint16_t> (width),
	                   static_cast<uint16_t> (height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
	                   XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
	const uint32_t utf8 = atom ("UTF8_STRING");
	wmProtocols = atom ("WM_PROTOCOLS");
	wmDeleteWindow = atom ("WM_DELETE_WINDOW");
	const auto titleLength = static_cast<uint32_t> (std::strlen (kTitle));
	setProperty (XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, kTitle, titleLength);
	setProperty (atom ("_NET_WM_NAME"), utf8, 8, kTitle, titleLength);
	setProperty (XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8, kTitle, titleLength);
	setProperty (XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, kClass, sizeof kClass);
	// With this protocol declared, the window manager sends a message on close instead of cutting
	// the connection; drain looks for it.
	setProperty (wmProtocols, XCB_ATOM_ATOM, 32, &wmDeleteWindow, 1);
	const auto pid = static_cast<uint32_t> (getpid ());
	setProperty (atom ("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, &pid, 1);
	sizeWindow (width, height);
	xcb_map_window (connection, window);
	// Requests wait in this connection's buffer; until they are sent, the server does not know the
	// window that the view is about to be attached to.
	xcb_flush (connection);

	editor->attached (reinterpret_cast<void*> (static_cast<uintptr_t> (window)), kPlatformTypeX11EmbedWindowID);
	if (editor->windowId () == 0)
	{
		error = "the editor could not open its window on the X display";
		return false;
	}

	// The false leaves the descriptor with xcb, which closes it on disconnect.
	io = pw_loop_add_io (
	    loop, xcb_get_file_descriptor (connection), SPA_IO_IN, false,
	    [] (void* data, int, uint32_t) { static_cast<Impl*> (data)->drain (); }, this);
	if (!io)
	{
		error = "cannot add the window to the main loop";
		return false;
	}
	// The link is read just before each of the view's ticks, which then draws what changed.
	runLoop.setBeforeTick ([this] { pull (); });
	return true;
}

void DuckWindow::Impl::drain ()
{
	while (xcb_generic_event_t* event = xcb_poll_for_event (connection))
	{
		// The top bit marks an event sent by another client, as a window manager's close request
		// is; masking it leaves the type.
		if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE)
		{
			const auto* message = reinterpret_cast<const xcb_client_message_event_t*> (event);
			if (message->type == wmProtocols && message->format == 32 && message->data.data32[0] == wmDeleteWindow)
				closeAsked = true;
		}
		std::free (event);
	}
	// A display that went away ends the window as a close does.
	if (xcb_connection_has_error (connection))
		closeAsked = true;
	if (closeAsked && onClose)
	{
		std::function<void ()> close;
		close.swap (onClose); // once; the callback may destroy the window
		close ();
	}
}

void DuckWindow::Impl::pull ()
{
	// Starts from the model's own values, so an entry the link leaves alone compares equal below
	// and is not set.
	double values[kNumParams];
	for (int id = 0; id < kNumParams; ++id)
		values[id] = model->getParamNormalized (static_cast<Vst::ParamID> (id));
	link.values (values);
	for (int id = 0; id < kNumParams; ++id)
	{
		const auto param = static_cast<Vst::ParamID> (id);
		if (gestures[id] == 0 && values[id] != model->getParamNormalized (param))
			model->setParamNormalized (param, values[id]);
	}
	const DuckReadouts r = link.readouts ();
	model->meterL.store (r.peakL);
	model->meterR.store (r.peakR);
	model->duckMeter.store (r.duckGain);
	std::string now = link.sidechainSource ();
	if (!sourceShown || now != source)
	{
		source = std::move (now);
		sourceShown = true;
		model->duckHint = duckHintForSource (source);
	}
	// Events that a reply's round trip read into the queue leave the descriptor quiet.
	if (connection && window)
		drain ();
}

DuckWindow::DuckWindow (std::unique_ptr<Impl> impl_) : impl (std::move (impl_))
{
}

// Defaulted here, where Impl is complete, as unique_ptr needs to delete it.
DuckWindow::~DuckWindow () = default;

std::unique_ptr<DuckWindow> DuckWindow::open (DuckFaceLink& link, pw_loop* loop, std::function<void ()> onClose,
                                              std::string& error, const char* display, float scale)
{
	auto impl = std::make_unique<Impl> (link, loop, std::move (onClose));
	// On failure the local Impl is destroyed, undoing whatever steps were done.
	if (!impl->open (display, scale, error))
		return nullptr;
	return std::unique_ptr<DuckWindow> (new DuckWindow (std::move (impl)));
}

uint32_t DuckWindow::windowId () const
{
	return impl->window;
}

float DuckWindow::scaleFactor () const
{
	return impl->scale;
}

Plugin& DuckWindow::model () const
{
	return *impl->model;
}

X11Editor& DuckWindow::view () const
{
	return *impl->editor;
}

void DuckWindow::pull ()
{
	impl->pull ();
}

} // namespace Ombrel
