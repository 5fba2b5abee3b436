// Start-up only: the window and everything behind it live in app/.
int main() { return 0; }
