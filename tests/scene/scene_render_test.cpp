// Drawing 3DS scenes in a headless OpenGL context: what reaches OpenGL (through its feedback
// mode), the display-list cache, and the keyframe clock.
#include <GL/gl.h>
#include <GL/glu.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/tracks.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <vector>

#include "glfw2.h"
#include "render/scene.h"
#include "render/scene_check.h"
#include "scene_fixture.h"

// While set, glGenLists has no names to give, as when OpenGL runs out of them.
static bool no_list_names = false;

// Defined in the test program, this takes the place of the OpenGL library's function for calls
// bound by the dynamic linker. RTLD_NEXT finds the library's own, looked up once on the first
// call. 0 is what OpenGL itself returns when it can't provide names.
extern "C" GLuint glGenLists(GLsizei range)
{
    using GenLists = GLuint (*)(GLsizei);
    static GenLists real = reinterpret_cast<GenLists>(dlsym(RTLD_NEXT, "glGenLists"));
    return no_list_names ? 0 : real(range);
}

namespace {

// One window and OpenGL context serve all the tests, so display lists made by one test may still
// exist in the next. Tests therefore compare list counts with a count taken at their start.
class SceneRender : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        glfwInit();
        ASSERT_TRUE(glfwOpenWindow(800, 600, 8, 8, 8, 8, 24, 16, GLFW_WINDOW));
    }
    static void TearDownTestSuite() { glfwTerminate(); }

    // Puts back the globals and the projection that tests change. scene_files is not reset here:
    // each test that sets its first entry clears it again before TearDown frees the files.
    void SetUp() override
    {
        glViewport(0, 0, 800, 600);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(65.0, 800.0 / 600.0, 1.0, 1000.0);
        glMatrixMode(GL_MODELVIEW);
        camera_name = "cam";
        scene_frame = 0.0f;
    }
    // The files that loaded() made during the test.
    void TearDown() override
    {
        for (Lib3dsFile *file : made)
            lib3ds_file_free(file);
        made.clear();
    }

public:
    // Public and static so that loaded(), a free function, can add to it.
    static std::vector<Lib3dsFile *> made;
};
std::vector<Lib3dsFile *> SceneRender::made;

// A file as the show would have it: written by lib3ds, checked and read back, evaluated once.
Lib3dsFile *loaded(Lib3dsFile *built)
{
    Bytes bytes = fixture_bytes(built);
    // The built file is gone before the bytes are read back, so the tests work on what survives
    // writing and reading.
    lib3ds_file_free(built);
    SceneFault fault;
    Lib3dsFile *file = read_scene_bytes(bytes.data(), bytes.size(), &fault);
    EXPECT_EQ(fault, SCENE_OK);
    if (file) {
        // render_scene draws the poses of the evaluation before it, so the first draw needs this
        // one at frame 0.
        lib3ds_file_eval(file, 0.0f);
        SceneRender::made.push_back(file);
    }
    return file;
}

// A file with the camera "cam" and one object node per mesh name, each mesh of one triangle.
Lib3dsFile *scene_with(std::initializer_list<const char *> objects, int frames = 100)
{
    Lib3dsFile *file = fixture_file(frames);
    fixture_camera(file, "cam");
    for (const char *name : objects) {
        // A name given twice makes one mesh with two nodes.
        if (!lib3ds_file_mesh_by_name(file, name))
            fixture_mesh(file, name, 1);
        fixture_node(file, LIB3DS_OBJECT_NODE, name);
    }
    return loaded(file);
}

// Window positions of the triangles drawn, as OpenGL's feedback mode reports them.
std::vector<float> drawn(const std::function<void()> &draw)
{
    // A triangle takes 11 values (token, vertex count, three vertices of three coordinates), so
    // the 65536 here hold 5957 triangles.
    static std::vector<GLfloat> buffer(1 << 16);
    // The buffer has to be set before feedback mode is entered; OpenGL refuses it afterwards.
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of values written, or a negative number on
    // overflow, in which case the loop below does not run.
    GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    std::vector<float> vertices;
    for (GLint i = 0; i < n;) {
        GLint token = GLint(buffer[size_t(i++)]);
        if (token == GL_POLYGON_TOKEN) {
            GLint count = GLint(buffer[size_t(i++)]);
            vertices.insert(vertices.end(), &buffer[size_t(i)], &buffer[size_t(i + 3 * count)]);
            i += 3 * count;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            // The length of an unknown record isn't known, so the rest of the buffer can't be
            // parsed.
            break;
        }
    }
    return vertices;
}

// Nine floats a triangle. This holds while triangles lie wholly inside the view, as clipping can
// add vertices to a polygon or remove it.
size_t triangles(const std::vector<float> &vertices) { return vertices.size() / 9; }

// This draws a real frame: it can advance scene_frame, evaluate the file and build lists, so
// calling it twice is not the same as calling it once.
size_t triangles_of(float step, Lib3dsFile *file)
{
    return triangles(drawn([&] { render_scene(step, file); }));
}

int lists_in_use()
{
    int n = 0;
    // Looks at names 1 to 4095; a list with a higher name would not be counted.
    for (GLuint name = 1; name < 4096; name++)
        n += glIsList(name);
    return n;
}

Lib3dsNode *node_named(Lib3dsFile *file, const char *name)
{
    return lib3ds_file_node_by_name(file, name, LIB3DS_OBJECT_NODE);
}

// The expected clock is start + step, or 0 when that sum is greater than first_frames.
struct ClockCase {
    float start;
    float step;
    int first_frames;  // frame count of the first file, the wrap limit
    float expected;
};

TEST_F(SceneRender, ClockAdvancesAndWrapsAtTheFirstFilesCount)
{
    const ClockCase cases[] = {
        {10.0f, 5.0f, 100, 15.0f},
        {0.0f, 0.0f, 100, 0.0f},
        {99.5f, 0.5f, 100, 100.0f},   // equal to the count: no wrap
        {100.0f, 0.5f, 100, 0.0f},    // past it: exactly 0, not the rest
        {0.0f, 250.0f, 100, 0.0f},    // a step longer than the count
        {99.0f, 2.0f, 100, 0.0f},     // drawn file of 300 frames: the first file's count rules
        {150.0f, 10.0f, 300, 160.0f},
    };
    Lib3dsFile *drawn_file = scene_with({"tri"}, 300);
    // Built the same way as the drawn file but evaluated directly at the expected clock, which
    // makes it the reference for the camera's position.
    Lib3dsFile *twin = scene_with({"tri"}, 300);
    for (const ClockCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.step << " of " << c.first_frames);
        Lib3dsFile *first = fixture_file(c.first_frames);
        scene_files[0] = first;
        scene_frame = c.start;
        EXPECT_EQ(triangles_of(c.step, drawn_file), 1u);
        EXPECT_EQ(scene_frame, c.expected);
        // The file is evaluated at the new clock.
        lib3ds_file_eval(twin, c.expected);
        Lib3dsNode *camera = lib3ds_file_node_by_name(drawn_file, "cam", LIB3DS_CAMERA_NODE);
        Lib3dsNode *expected = lib3ds_file_node_by_name(twin, "cam", LIB3DS_CAMERA_NODE);
        // The camera's y goes from -10 at frame 0 to -20 at frame 100, so an evaluation at the
        // wrong frame in that range shows up here.
        EXPECT_EQ(camera->data.camera.pos[1], expected->data.camera.pos[1]);
        scene_files[0] = nullptr;
        // Not made by loaded(), so TearDown won't free it; the entry in scene_files is cleared
        // first.
        lib3ds_file_free(first);
    }
}

TEST_F(SceneRender, DrawsThePosesOfThePreviousEvaluation)
{
    Lib3dsFile *a = scene_with({"tri"});
    Lib3dsFile *b = scene_with({"tri"});
    scene_files[0] = a;
    // Draws the pose of frame 0, then moves the clock to 50 and evaluates a there. The next line
    // draws b, still posed at frame 0 although the clock says 50, and evaluates it at 50. The
    // second draw of each file then shows frame 50.
    std::vector<float> a_at_0 = drawn([&] { render_scene(50.0f, a); });
    ASSERT_EQ(scene_frame, 50.0f);
    std::vector<float> b_at_0 = drawn([&] { render_scene(0.0f, b); });
    std::vector<float> a_at_50 = drawn([&] { render_scene(0.0f, a); });
    std::vector<float> b_at_50 = drawn([&] { render_scene(0.0f, b); });
    EXPECT_EQ(triangles(a_at_0), 1u);
    EXPECT_EQ(a_at_0, b_at_0);
    EXPECT_EQ(a_at_50, b_at_50);
    EXPECT_NE(a_at_0, a_at_50);  // the camera moved away between the two poses
    scene_files[0] = nullptr;
}

// Each case must return before the clock, the evaluation and the list building, so all three are
// checked along with the empty drawing.
TEST_F(SceneRender, WithoutCameraOrTargetDrawsNothingAndKeepsTheClock)
{
    struct Case {
        const char *name;
        bool camera_node, target_node;
        const char *camera;
    };
    const Case cases[] = {
        {"no camera node", false, true, "cam"},
        {"no target node", true, false, "cam"},
        {"another camera's name", true, true, "other"},
        {"first file without cameras", true, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lib3dsFile *built = fixture_file(100);
        fixture_camera(built, "cam", c.camera_node, c.target_node);
        fixture_mesh(built, "tri", 1);
        fixture_node(built, LIB3DS_OBJECT_NODE, "tri");
        Lib3dsFile *file = loaded(built);
        scene_files[0] = file;
        camera_name = c.camera;
        scene_frame = 7.0f;
        Lib3dsNode *tri = node_named(file, "tri");
        tri->matrix[3][0] = 42.0f;  // an evaluation would overwrite it
        EXPECT_EQ(triangles_of(1.0f, file), 0u);
        EXPECT_EQ(scene_frame, 7.0f);
        EXPECT_EQ(tri->matrix[3][0], 42.0f);
        // user.d holds the name of the node's display list; 0 means none was built.
        EXPECT_EQ(tri->user.d, 0u);
        scene_files[0] = nullptr;
    }
    // A null file must be harmless too; the clock still stands at the 7 set by the last case.
    EXPECT_EQ(triangles_of(1.0f, nullptr), 0u);
    EXPECT_EQ(scene_frame, 7.0f);
}

TEST_F(SceneRender, DummyIsSkippedWhileItsChildrenAreDrawn)
{
    Lib3dsFile *built = fixture_file(100);
    fixture_camera(built, "cam");
    fixture_mesh(built, "$$$DUMMY", 2);  // would be drawn if the dummy were not skipped
    fixture_mesh(built, "child", 1);
    Lib3dsNode *dummy = fixture_node(built, LIB3DS_OBJECT_NODE, "$$$DUMMY");
    fixture_node(built, LIB3DS_OBJECT_NODE, "child", dummy);
    Lib3dsFile *file = loaded(built);
    scene_files[0] = file;
    ASSERT_EQ(node_named(file, "child")->parent, node_named(file, "$$$DUMMY"));
    // One triangle is the child's alone; drawing the dummy's mesh as well would give three.
    EXPECT_EQ(triangles_of(0.0f, file), 1u);
    EXPECT_EQ(node_named(file, "$$$DUMMY")->user.d, 0u);
    scene_files[0] = nullptr;
}

TEST_F(SceneRender, ObjectUnderCameraNodeIsDrawn)
{
    Lib3dsFile *built = fixture_file(100);
    fixture_camera(built, "cam");
    fixture_mesh(built, "held", 1);
    Lib3dsNode *camera = nullptr;
    // fixture_camera returns nothing, so its camera node is found by type in the top-level list.
    for (Lib3dsNode *n = built->nodes; n; n = n->next)
        if (n->type == LIB3DS_CAMERA_NODE)
            camera = n;
    // Placed relative to the camera, back at the origin in front of it.
    Lib3dsNode *held = fixture_node(built, LIB3DS_OBJECT_NODE, "held", camera);
    Lib3dsLin3Key *key = lib3ds_lin3_key_new();
    key->value[1] = 10.0f;
    lib3ds_lin3_track_insert(&held->data.object.pos_track, key);
    Lib3dsFile *file = loaded(built);
    scene_files[0] = file;
    // ASSERT, since the next line reads through the parent pointer.
    ASSERT_NE(node_named(file, "held")->parent, nullptr);
    EXPECT_EQ(node_named(file, "held")->parent->type, LIB3DS_CAMERA_NODE);
    EXPECT_EQ(triangles_of(0.0f, file), 1u);
    scene_files[0] = nullptr;
}

TEST_F(SceneRender, OneListPerMeshObjectNodeOverManyFrames)
{
    // "twice" is one mesh under two nodes: a list each.
    Lib3dsFile *file = scene_with({"a", "b", "twice", "twice"});
    // Added after loading, so this mesh and its node don't pass through the write and the check.
    Lib3dsMesh *empty = lib3ds_mesh_new("empty");
    lib3ds_matrix_identity(empty->matrix);
    lib3ds_file_insert_mesh(file, empty);
    Lib3dsNode *empty_node = lib3ds_node_new_object();
    strcpy(empty_node->name, "empty");
    lib3ds_file_insert_node(file, empty_node);
    scene_files[0] = file;

    int before = lists_in_use();
    std::vector<unsigned> first_lists;
    for (int frame = 0; frame < 40; frame++) {
        // One triangle each for a, b and the two nodes of "twice"; the empty mesh adds none. Forty
        // steps of 1 stay below the 100 frames, so the clock doesn't wrap.
        EXPECT_EQ(triangles_of(1.0f, file), 4u);
        std::vector<unsigned> lists;
        for (Lib3dsNode *n = file->nodes; n; n = n->next)
            if (n->type == LIB3DS_OBJECT_NODE)
                lists.push_back(n->user.d);
        if (frame == 0)
            first_lists = lists;
        // The same names in every frame show that the lists are reused and not rebuilt.
        EXPECT_EQ(lists, first_lists);
    }
    EXPECT_EQ(lists_in_use() - before, 5);  // a, b, twice twice, and the faceless mesh's matrix
    for (unsigned list : first_lists)
        EXPECT_TRUE(glIsList(list));
    scene_files[0] = nullptr;
}

TEST_F(SceneRender, NodeThatCannotBeBuiltIsSkippedAndRetried)
{
    Lib3dsFile *file = scene_with({"good", "flat", "late"});
    scene_files[0] = file;
    // A mesh matrix without inverse, and a mesh that is not (yet) in the file.
    Lib3dsMesh *flat = lib3ds_file_mesh_by_name(file, "flat");
    // An all-zero matrix is singular, so no inverse can be computed for this mesh.
    memset(flat->matrix, 0, sizeof flat->matrix);
    Lib3dsMesh *late = lib3ds_file_mesh_by_name(file, "late");
    // This unlinks the mesh without freeing it, which lets the test insert the same mesh again
    // below.
    lib3ds_file_remove_mesh(file, late);

    int before = lists_in_use();
    EXPECT_EQ(triangles_of(1.0f, file), 1u);
    EXPECT_EQ(node_named(file, "flat")->user.d, 0u);
    EXPECT_EQ(node_named(file, "late")->user.d, 0u);
    EXPECT_EQ(lists_in_use() - before, 1);

    lib3ds_matrix_identity(flat->matrix);
    lib3ds_file_insert_mesh(file, late);
    // Both nodes are drawn once their meshes are usable, which shows that the earlier failure was
    // not remembered. The count of 3 lists also shows that "good" kept its list.
    EXPECT_EQ(triangles_of(1.0f, file), 3u);
    EXPECT_EQ(lists_in_use() - before, 3);
    scene_files[0] = nullptr;
}

TEST_F(SceneRender, NoListNameMeansNoListAndARetry)
{
    Lib3dsFile *file = scene_with({"tri"});
    scene_files[0] = file;
    int before = lists_in_use();
    // Affects the whole process, so it is switched off right after the one draw that needs it.
    no_list_names = true;
    EXPECT_EQ(triangles_of(0.0f, file), 0u);
    no_list_names = false;
    EXPECT_EQ(node_named(file, "tri")->user.d, 0u);
    EXPECT_EQ(lists_in_use(), before);
    // Starting a list with name 0 would raise GL_INVALID_VALUE, so a clean error state shows that
    // this was not attempted.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(triangles_of(0.0f, file), 1u);
    EXPECT_NE(node_named(file, "tri")->user.d, 0u);
    EXPECT_EQ(lists_in_use() - before, 1);
    scene_files[0] = nullptr;
}

TEST_F(SceneRender, LeavesModelviewAndTheCallersColour)
{
    Lib3dsFile *file = scene_with({"tri"});
    scene_files[0] = file;
    // Starts from a different matrix mode, or the check for GL_MODELVIEW below would pass even if
    // render_scene never set it.
    glMatrixMode(GL_PROJECTION);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    render_scene(0.0f, file);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    // These colour values are exact in binary, so comparing for equality is sound.
    EXPECT_EQ(colour[0], 0.25f);
    EXPECT_EQ(colour[2], 0.75f);
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    // A depth of 1 means that every matrix pushed during the draw was popped again.
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    scene_files[0] = nullptr;
}

}  // namespace
