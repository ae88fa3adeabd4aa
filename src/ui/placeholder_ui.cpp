// Keeps the UI library non-empty until its first source lands.
namespace pelmore { void Anchor_ui() {} }
